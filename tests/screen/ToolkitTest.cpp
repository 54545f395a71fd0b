#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pc/Machine.h"
#include "screen/FrameBuffer.h"
#include "screen/Pixels.h"

namespace {

class ToolkitTest : public ::testing::Test {
protected:
  void SetUp() override {
    buffer = std::make_unique<screen::FrameBuffer>();
    screen::ClearBuffer(*buffer, 0);
  }
  int Written() const {
    int n = 0;
    for (uint8_t p : buffer->pixels) n += p != 0;
    return n;
  }
  uint8_t At(int x, int y) const { return buffer->pixels[320 * y + x]; }

  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};
  std::unique_ptr<screen::FrameBuffer> buffer;
};

TEST_F(ToolkitTest, SpansAreDrawnWholeOrNotAtAll) {
  using screen::intro_a::DrawSpan;
  DrawSpan(10, 20, 5, 0, *buffer);  // colour 0 is transparent
  DrawSpan(-1, 10, 5, 7, *buffer);  // one end off-screen drops the run
  DrawSpan(300, 320, 5, 7, *buffer);
  DrawSpan(10, 10, 200, 7, *buffer);
  DrawSpan(10, 10, -1, 7, *buffer);
  DrawSpan(20, 10, 5, 7, *buffer);  // x2 < x1
  EXPECT_EQ(Written(), 0);
  DrawSpan(10, 10, 199, 7, *buffer);
  EXPECT_EQ(Written(), 1);
  EXPECT_EQ(buffer->pixels[320 * 199 + 10], 7);
  DrawSpan(0, 319, 0, 3, *buffer);
  EXPECT_EQ(Written(), 321);
}

TEST_F(ToolkitTest, RectanglesDropRowsBelowTheScreen) {
  screen::intro_a::FillRect(0, 190, 5, 210, 9, *buffer);
  EXPECT_EQ(Written(), 6 * 10);
  EXPECT_EQ(At(5, 190), 9);
  EXPECT_EQ(At(5, 199), 9);
  screen::intro_a::FillRect(-1, 0, 5, 5, 9, *buffer);  // a left edge off-screen draws nothing
  EXPECT_EQ(Written(), 60);
}

TEST_F(ToolkitTest, EachProgramClipsPixelsItsOwnWay) {
  int polls = 0;
  screen::intro_c::pixelPoll = nullptr;
  screen::intro_b::PutPixel(0, 0, 5, *buffer);
  EXPECT_EQ(buffer->pixels[0], 5);
  screen::intro_b::PutPixel(320, 0, 5, *buffer);
  screen::intro_b::PutPixel(0, 200, 5, *buffer);
  screen::intro_b::PutPixel(-1, 3, 5, *buffer);
  EXPECT_EQ(Written(), 1);

  static int* counter = nullptr;
  counter = &polls;
  screen::intro_c::pixelPoll = [](int pixels) { *counter += pixels; };
  screen::ClearBuffer(*buffer, 0);
  screen::intro_c::PutPixel(0, 0, 5, *buffer);
  screen::intro_c::PutPixel(5, 0, 5, *buffer);
  screen::intro_c::PutPixel(0, 5, 5, *buffer);
  EXPECT_EQ(Written(), 0);
  EXPECT_EQ(polls, 0);  // refused pixels do not feed the music
  screen::intro_c::PutPixel(319, 199, 5, *buffer);
  EXPECT_EQ(buffer->pixels[63999], 5);
  EXPECT_EQ(polls, 1);
  screen::intro_c::pixelPoll = nullptr;

  screen::intro_a::PutPixel(319, 199, 4, *buffer);
  EXPECT_EQ(buffer->pixels[63999], 4);
}

TEST_F(ToolkitTest, LoadPaletteSendsTheStoredEntriesThenPurple) {
  screen::StoredPalette stored{};
  stored[3 * 1] = 63;
  stored[3 * 255 + 2] = 21;
  screen::Palette palette{};
  screen::LoadPalette(stored, palette);
  EXPECT_EQ(palette[1].red, 63);
  EXPECT_EQ(palette[0].red, 0);  // the variable keeps the stored value
  const auto& dac = machine.vga.Dac();
  EXPECT_EQ(dac[0].red, 11);
  EXPECT_EQ(dac[0].green, 1);
  EXPECT_EQ(dac[0].blue, 11);
  EXPECT_EQ(dac[1].red, 63);
  EXPECT_EQ(dac[255].blue, 21);
  EXPECT_EQ(dac[2].red, 0);
}

TEST_F(ToolkitTest, WaitRetraceInsideARetraceWaitsForTheNextOne) {
  std::vector<uint64_t> frames;
  machine.vga.onRetrace = [&](uint64_t f) { frames.push_back(f); };
  screen::WaitRetrace();
  ASSERT_EQ(frames.size(), 1u);
  // Called at once again, while this retrace still runs: it returns at the next.
  ASSERT_TRUE(machine.vga.InRetrace(machine.clock.Now()));
  const uint64_t first = machine.clock.Now();
  screen::WaitRetrace();
  EXPECT_EQ(frames, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(machine.vga.FrameAt(machine.clock.Now()), 2u);
  EXPECT_GT(machine.clock.Now() - first, pc::kPitHz / 70 - 10);
}

TEST_F(ToolkitTest, CopyToTheDisplayFillsVideoMemory) {
  screen::ClearBuffer(*buffer, 0x42);
  screen::CopyBuffer(*buffer, screen::Display());
  EXPECT_EQ(machine.vga.Graphics()[0], 0x42);
  EXPECT_EQ(machine.vga.Graphics()[63999], 0x42);
  EXPECT_EQ(machine.vga.Graphics()[64000], 0);
}

}  // namespace
