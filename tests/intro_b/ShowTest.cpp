#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/font.h"
#include "intro_b/Show.h"
#include "pc/Machine.h"
#include "pc/Pc.h"
#include "pc/Runtime.h"
#include "screen/Font.h"
#include "screen/FrameBuffer.h"

namespace {

// The show's state as the start-up leaves it, with lines of its own.
class ShowTest : public ::testing::Test {
protected:
  explicit ShowTest(pc::MachineConfig config = {}) : machine(std::move(config)), use(machine) {
    intro_b::PageStart = intro_b::PageTimer = intro_b::SlideOffset = 0;
    intro_b::LineStartX = {};
    SetLineCount(18);
  }
  void SetLineCount(int n) {
    intro_b::textLines.count = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
      const std::string text = "LINE " + std::to_string(i);
      auto& slot = intro_b::textLines.lines[i];
      slot.length = static_cast<uint8_t>(text.size());
      text.copy(slot.text, text.size());
    }
  }
  const pc::DacEntry& Dac(int i) const { return machine.vga.Dac()[i]; }

  pc::Machine machine;
  pc::ScopedMachine use;
};

TEST_F(ShowTest, FirstFrameOfTheShow) {
  screen::UnpackFont(intro_b::kFontBlock);
  intro_b::backgroundBuffer = &screen::NewFrameBuffer();
  screen::ClearBuffer(*intro_b::backgroundBuffer, 0);
  intro_b::workBuffer = &screen::NewFrameBuffer();
  pc::Regs r;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
  intro_b::InitStars();
  intro_b::ComposeFrame(*intro_b::workBuffer);
  EXPECT_EQ(intro_b::PageTimer, 1);
  EXPECT_EQ(intro_b::SlideOffset, 1);
  EXPECT_EQ(intro_b::sway.a1, 1);
  EXPECT_EQ(intro_b::sway.a3, 2);
  EXPECT_EQ(intro_b::LineStartX[0], 160 - 9 * 6 / 2);  // "LINE 0"
  // The text is still black and slid out of sight: only stars are on the black picture.
  EXPECT_EQ(Dac(255).blue, 0);
  int stars = 0;
  for (const uint8_t p : intro_b::workBuffer->pixels) {
    if (p == 0) continue;
    ++stars;
    EXPECT_TRUE(p >= 191 && p <= 254) << int(p);
  }
  EXPECT_GT(stars, 0);
}

// The show keeps the lines' picture while they stand still: over a page's slide in, its
// rest, its slide out and the next page, every frame must be what it is drawn afresh,
// stars over the text included.
TEST_F(ShowTest, KeptLinesGiveTheFramesDrawnAfresh) {
  screen::UnpackFont(intro_b::kFontBlock);
  intro_b::backgroundBuffer = &screen::NewFrameBuffer();
  screen::ClearBuffer(*intro_b::backgroundBuffer, 0);
  // A stripe of the background under the lines, which stars stay off.
  for (int i = 320 * 60; i < 320 * 64; ++i) intro_b::backgroundBuffer->pixels[i] = 7;
  intro_b::workBuffer = &screen::NewFrameBuffer();
  screen::FrameBuffer& afresh = screen::NewFrameBuffer();
  intro_b::InitStars();
  intro_b::LinesPicture lines;
  int keptFrames = 0;
  for (int frame = 1; frame <= 1700; ++frame) {
    const int16_t page = intro_b::PageStart, timer = intro_b::PageTimer, slide = intro_b::SlideOffset;
    const auto starts = intro_b::LineStartX;
    const intro_b::Sway sway = intro_b::sway;
    intro_b::ComposeFrame(afresh);
    intro_b::PageStart = page;
    intro_b::PageTimer = timer;
    intro_b::SlideOffset = slide;
    intro_b::LineStartX = starts;
    intro_b::sway = sway;
    intro_b::ComposeFrame(*intro_b::workBuffer, &lines);
    ASSERT_EQ(0, std::memcmp(afresh.pixels, intro_b::workBuffer->pixels, screen::kFrameBytes)) << "frame " << frame;
    keptFrames += lines.kept;
  }
  // The lines stand still from the slide's last step, at page frame 319, to 1180, when the
  // slide out starts: all of those frames but the first come from the kept picture.
  EXPECT_EQ(keptFrames, 1180 - 319);
}

TEST_F(ShowTest, PagesOfNineAlternateEvery1500FramesAndSlideInAndOut) {
  struct Seen {
    int frame;
    int16_t pageStart, timer, slide;
  };
  const Seen expected[] = {
      {1, 0, 1, 1},         {319, 0, 319, 319}, {320, 0, 320, 319}, {1180, 0, 1180, 319},
      {1181, 0, 1181, 318}, {1499, 0, 1499, 0}, {1500, 9, 0, 0},    {1501, 9, 1, 1},
      {2999, 9, 1499, 0},   {3000, 0, 0, 0},    {3001, 0, 1, 1},
  };
  size_t next = 0;
  for (int frame = 1; frame <= 3001; ++frame) {
    intro_b::AdvancePage();
    ASSERT_GE(intro_b::SlideOffset, 0) << frame;
    ASSERT_LE(intro_b::SlideOffset, 319) << frame;
    if (next < std::size(expected) && expected[next].frame == frame) {
      EXPECT_EQ(intro_b::PageStart, expected[next].pageStart) << frame;
      EXPECT_EQ(intro_b::PageTimer, expected[next].timer) << frame;
      EXPECT_EQ(intro_b::SlideOffset, expected[next].slide) << frame;
      ++next;
    }
  }
  EXPECT_EQ(next, std::size(expected));
}

// A table of ten lines: the second page has the tenth line alone, then the first comes
// back; no line past the table is shown.
TEST_F(ShowTest, ATableOfPartOfAPageWrapsAfterItsLastLine) {
  SetLineCount(10);
  std::vector<int16_t> pages;
  for (int frame = 1; frame <= 4500; ++frame) {
    intro_b::AdvancePage();
    if (intro_b::PageTimer == 0) pages.push_back(intro_b::PageStart);
  }
  EXPECT_EQ(pages, (std::vector<int16_t>{9, 0, 9}));
  EXPECT_EQ(intro_b::PageLine(0), "LINE 9");
  for (int k = 1; k < 9; ++k) EXPECT_EQ(intro_b::PageLine(k), "") << k;
}

TEST_F(ShowTest, TextFadesInAndOutInBlueAndHoldsItsLowestAfterThat) {
  struct Sample {
    int frame;  // frames since the show began: the page timer of the first page
    uint8_t text, shadow;
  };
  const Sample samples[] = {
      {100, 0, 0},   {101, 1, 1},    {142, 42, 42},  {143, 43, 42},  {162, 62, 42},
      {163, 62, 42}, {1337, 62, 42}, {1338, 62, 42}, {1357, 43, 42}, {1358, 42, 42},
      {1399, 1, 1},  {1400, 1, 1},   {1499, 1, 1},   {1500, 1, 1},  // page two begins
      {1600, 1, 1},  {1601, 1, 1},   {1602, 2, 2},   {1662, 62, 42},
  };
  size_t next = 0;
  for (int frame = 1; frame <= 1662; ++frame) {
    intro_b::AdvancePage();
    intro_b::FadeTextColours();
    if (next < std::size(samples) && samples[next].frame == frame) {
      EXPECT_EQ(Dac(255).blue, samples[next].text) << frame;
      EXPECT_EQ(Dac(190).blue, samples[next].shadow) << frame;
      EXPECT_EQ(Dac(255).red + Dac(255).green + Dac(190).red + Dac(190).green, 0) << frame;
      ++next;
    }
  }
  EXPECT_EQ(next, std::size(samples));
}

// The heap's size is what the test sets: the program tests it before each buffer and
// stops there with the message.
class LowMemoryTest : public ShowTest, public ::testing::WithParamInterface<int> {
protected:
  LowMemoryTest() : ShowTest(Config(GetParam())) {
    machine.onStandardOutput = [this](const std::string& s) { out += s; };
  }
  static pc::MachineConfig Config(int heapParagraphs) {
    pc::MachineConfig config;
    config.dos.heapParagraphs = static_cast<uint16_t>(heapParagraphs);
    return config;
  }
  std::string out;
};

TEST_P(LowMemoryTest, WritesTheFreeBytesAndEndsBeforeAnythingElse) {
  const int heap = GetParam() * 16;
  // Exactly 64000 free is enough for the first buffer.
  const int free = heap >= 64000 ? heap - 64000 : heap;
  EXPECT_EQ(intro_b::IntroBMain(), 1);
  EXPECT_EQ(out, "Low Memory " + std::to_string(free) + "\n");
  EXPECT_EQ(machine.vga.Mode(), 0x03);
  EXPECT_EQ(pc::MaxAvail(), static_cast<size_t>(free));
}

INSTANTIATE_TEST_SUITE_P(EachBuffer, LowMemoryTest, ::testing::Values(0, 3999, 4000, 7999));

}  // namespace
