#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/font.h"
#include "assets/intro_c.h"
#include "intro_c/Show.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Setup.h"
#include "pc/Machine.h"
#include "screen/Font.h"
#include "screen/FrameBuffer.h"
#include "screen/Pixels.h"

namespace {

pc::MachineConfig WithWords(std::vector<std::string> words) {
  pc::MachineConfig config;
  config.arguments = std::move(words);
  return config;
}

// The show's state as its start-up leaves it, over a backdrop of the field colour, with
// twelve lines of their own, each naming its number.
class ShowTest : public ::testing::Test {
protected:
  explicit ShowTest(pc::MachineConfig config = {}) : machine(std::move(config)), use(machine) {
    screen::UnpackFont(intro_c::kFontBlock);
    intro_c::workBuffer = &screen::NewFrameBuffer();
    intro_c::backdropBuffer = &screen::NewFrameBuffer();
    screen::ClearBuffer(*intro_c::backdropBuffer, 253);
    intro_c::BuildWobbleTable();
    intro_c::CurveTime = 0;
    intro_c::CurveDots = 0;
    intro_c::WobblePhase = 0;
    intro_c::ResetShow();
    intro_c::textLines.count = 12;
    for (int i = 0; i < 12; ++i) {
      const std::string text = "LINE " + std::to_string(i);
      intro_c::textLines.lines[i].length = static_cast<uint8_t>(text.size());
      text.copy(intro_c::textLines.lines[i].text, text.size());
    }
  }
  const pc::DacEntry& Dac(int i) const { return machine.vga.Dac()[i]; }
  uint8_t Work(int x, int y) const { return intro_c::workBuffer->pixels[320 * y + x]; }

  pc::Machine machine;
  pc::ScopedMachine use;
};

TEST_F(ShowTest, PagesCloseInHoldAndSpreadOutThenTakeTheNextSix) {
  struct Change {
    int frame;
    int16_t state, spread, pageStart;
  };
  // The first page closes in from 279 (272 frames), every later one from 311 (304); each
  // holds for 250 frames and spreads out in steps of 4 (76 frames).
  const Change expected[] = {
      {272, intro_c::kHolding, 7, 0},  {522, intro_c::kSpreadingOut, 7, 0},  {598, intro_c::kClosingIn, 311, 6},
      {902, intro_c::kHolding, 7, 6},  {1152, intro_c::kSpreadingOut, 7, 6}, {1228, intro_c::kClosingIn, 311, 0},
      {1532, intro_c::kHolding, 7, 0},
  };
  std::vector<Change> seen;
  int16_t state = intro_c::LineState, page = intro_c::PageStart;
  for (int frame = 1; frame <= 1532; ++frame) {
    intro_c::AdvanceLines();
    if (intro_c::LineState != state || intro_c::PageStart != page) {
      seen.push_back({frame, intro_c::LineState, intro_c::LetterSpread, intro_c::PageStart});
      state = intro_c::LineState;
      page = intro_c::PageStart;
    }
    ASSERT_GE(intro_c::LetterSpread, 7) << frame;
    ASSERT_LE(intro_c::LetterSpread, 311) << frame;
  }
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].frame, expected[i].frame) << i;
    EXPECT_EQ(seen[i].state, expected[i].state) << i;
    EXPECT_EQ(seen[i].spread, expected[i].spread) << i;
    EXPECT_EQ(seen[i].pageStart, expected[i].pageStart) << i;
  }
}

TEST_F(ShowTest, TextColoursFlashForFifteenFramesOfEvery150) {
  const auto grey = [&](int i) { return std::vector<int>{Dac(i).red, Dac(i).green, Dac(i).blue}; };
  using V = std::vector<int>;
  intro_c::FlashColours();  // the first frame already flashes
  EXPECT_EQ(intro_c::FlashCounter, 1);
  EXPECT_EQ(grey(255), (V{8, 8, 8}));  // 72, of which the DAC keeps six bits
  EXPECT_EQ(grey(254), (V{63, 63, 63}));
  EXPECT_EQ(grey(252), (V{63, 63, 63}));
  for (int frame = 2; frame <= 15; ++frame) intro_c::FlashColours();
  EXPECT_EQ(grey(255), (V{44, 44, 44}));
  EXPECT_EQ(grey(254), (V{49, 49, 49}));
  EXPECT_EQ(grey(252), (V{7, 7, 7}));
  // Until frame 150 nothing is sent: a value put in by hand stays.
  screen::SetColor(255, 1, 2, 3);
  for (int frame = 16; frame <= 150; ++frame) intro_c::FlashColours();
  EXPECT_EQ(intro_c::FlashCounter, 0);
  EXPECT_EQ(grey(255), (V{1, 2, 3}));
  intro_c::FlashColours();  // frame 151
  EXPECT_EQ(grey(255), (V{8, 8, 8}));
  for (int frame = 152; frame <= 165; ++frame) intro_c::FlashColours();
  EXPECT_EQ(grey(252), (V{7, 7, 7}));
}

TEST(IntroCHiddenWord, OnlyTheExactWordAsTheFirstArgument) {
  struct Case {
    std::vector<std::string> words;
    bool on;
  };
  const Case cases[] = {
      {{}, false},       {{"MAPLE"}, true},      {{"maple"}, false},      {{"Maple"}, false}, {{"MAPLES"}, false},
      {{"MAPL"}, false}, {{"MAPLE", "x"}, true}, {{"x", "MAPLE"}, false}, {{""}, false},
  };
  for (const Case& c : cases) {
    pc::Machine machine(WithWords(c.words));
    pc::ScopedMachine use(machine);
    EXPECT_EQ(intro_c::HiddenPartOn(), c.on) << (c.words.empty() ? "(none)" : c.words[0]);
  }
}

class HiddenShowTest : public ShowTest {
protected:
  HiddenShowTest() : ShowTest(WithWords({"MAPLE"})) {}
};

TEST_F(HiddenShowTest, HiddenLinesTakeOverAndTheBannerStandsAtTheTopLeft) {
  intro_c::UseHiddenLines();
  ASSERT_EQ(intro_c::textLines.count, 12);
  EXPECT_EQ(intro_c::textLines.lines[0].View(), "-+----------+-");
  EXPECT_EQ(intro_c::textLines.lines[2].View(), "WRITELN('NO TIME, BUSY')");
  EXPECT_EQ(intro_c::textLines.lines[11].View(), "#EOF");

  intro_c::ComposeFrame(*intro_c::workBuffer);
  // The banner's glyphs lose row 0 and their first column 0; the rest of rows 1..9 of the
  // first 29 letters carries them.
  int banner = 0;
  for (int x = 0; x < 320; ++x) EXPECT_EQ(Work(x, 0), 253) << x;
  for (int y = 0; y < 200; ++y) EXPECT_EQ(Work(0, y), 253) << y;
  for (int y = 1; y < 10; ++y) {
    for (int x = 1; x < 29 * 8 + 1; ++x) banner += Work(x, y) == 255 || Work(x, y) == 252;
  }
  EXPECT_GT(banner, 500);
  for (int x = 29 * 8 + 1; x < 320; ++x) {
    for (int y = 1; y < 10; ++y) EXPECT_EQ(Work(x, y), 253) << x << "," << y;
  }
}

TEST_F(ShowTest, WithoutTheWordTheTopRowsStayField) {
  intro_c::ComposeFrame(*intro_c::workBuffer);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 320; ++x) EXPECT_EQ(Work(x, y), 253) << x << "," << y;
  }
}

// A frame's picture as a number, to hold a whole show's frames.
size_t Hash(const screen::FrameBuffer& b) {
  return std::hash<std::string_view>{}({reinterpret_cast<const char*>(b.pixels), sizeof b.pixels});
}

// The show's frames drawn anew each time, then as the program draws them: only what the
// last frame drew put back and only what changed shown, onto a display of other bytes.
// Both pages, their holds and spreads, the flashes and the growing curves go by.
void ExpectChangedBlocksGiveTheSameFrames() {
  constexpr int kFrames = 1300;
  std::vector<size_t> whole;
  for (int frame = 0; frame < kFrames; ++frame) {
    intro_c::ComposeFrame(*intro_c::workBuffer);
    whole.push_back(Hash(*intro_c::workBuffer));
  }
  intro_c::CurveTime = 0;
  intro_c::CurveDots = 0;
  intro_c::WobblePhase = 0;
  intro_c::ResetShow();
  static screen::FrameBuffer shown;
  std::memset(shown.pixels, 0x55, sizeof shown.pixels);
  screen::ClearBuffer(*intro_c::workBuffer, 7);
  intro_c::DrawnBlocks.fill(intro_c::kWholeRow);
  for (int frame = 0; frame < kFrames; ++frame) {
    const intro_c::RowBlocks changed = intro_c::ComposeFrameOver(*intro_c::workBuffer);
    intro_c::CopyBlocks(*intro_c::workBuffer, shown, changed);
    ASSERT_EQ(Hash(*intro_c::workBuffer), whole[frame]) << "frame " << frame;
    ASSERT_EQ(Hash(shown), whole[frame]) << "frame " << frame;
  }
}

TEST_F(ShowTest, OnlyTheChangedBlocksGiveTheSameFrames) { ExpectChangedBlocksGiveTheSameFrames(); }
TEST_F(HiddenShowTest, OnlyTheChangedBlocksGiveTheSameFrames) {
  intro_c::UseHiddenLines();
  ExpectChangedBlocksGiveTheSameFrames();
}

// The pixels' poll stops at the first poll that finds the ring full, but not before: with
// room for three passes and the card not reading, two pixels give two and many give three.
class DacShowTest : public ShowTest {
protected:
  DacShowTest() : ShowTest(OnCard("dac")) {}
  static pc::MachineConfig OnCard(std::string card) {
    pc::MachineConfig config;
    config.card = std::move(card);
    return config;
  }
};

TEST_F(DacShowTest, ThePixelsPollFillsTheRoomThereIsAndNoMore) {
  music::ResetPlayer();
  music::ClearDriverList();
  music::SetupSound(4100, intro_c::kSongModule.data(), intro_c::kSongModule.size());
  const uint16_t part = music::PassBytes();
  ASSERT_GT(part, 0);
  const uint16_t start = music::outputRing.writePos.load();
  music::outputRing.readPos.store(static_cast<uint16_t>((start + 3 * part + part / 2) & music::kRingMask));
  intro_c::PollForPixels(2);
  EXPECT_EQ(music::outputRing.writePos.load(), (start + 2 * part) & music::kRingMask);
  intro_c::PollForPixels(100);
  EXPECT_EQ(music::outputRing.writePos.load(), (start + 3 * part) & music::kRingMask);
  EXPECT_EQ(music::pollFoundFull, music::RingPositions());
  music::FreeModule();
  music::ResetPlayer();
  music::ClearDriverList();
}

// The show's song on the default card: the ring gets its ticks both from the pixels' polls
// and from the card's interrupts between frames.
TEST_F(ShowTest, PixelsAndInterruptsBothFeedTheRing) {
  music::ResetPlayer();
  music::ClearDriverList();
  music::SetupSound(4100, intro_c::kSongModule.data(), intro_c::kSongModule.size());
  music::StartOutput();
  static int pollPasses = 0;
  pollPasses = 0;
  screen::intro_c::pixelPoll = [](int pixels) {
    for (; pixels > 0; --pixels) {
      const uint16_t before = music::outputRing.writePos.load();
      music::PollPlayer();
      pollPasses += music::outputRing.writePos.load() != before;
    }
  };
  int interruptPasses = 0;
  for (int frame = 0; frame < 700; ++frame) {
    intro_c::ComposeFrame(*intro_c::workBuffer);
    const uint16_t before = music::outputRing.writePos.load();
    screen::WaitRetrace();
    interruptPasses += music::outputRing.writePos.load() != before;
  }
  screen::intro_c::pixelPoll = nullptr;
  music::StopOutput();
  music::FreeModule();
  music::ClearDriverList();
  EXPECT_GT(pollPasses, 20) << interruptPasses;
  EXPECT_GT(interruptPasses, 20) << pollPasses;
  EXPECT_EQ(machine.outputUnderruns, 0u);
}

}  // namespace
