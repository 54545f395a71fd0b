#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/font.h"
#include "intro_c/Show.h"
#include "pc/Machine.h"
#include "screen/Font.h"
#include "screen/Pixels.h"

namespace {

using screen::FrameBuffer;

int polls = 0;
void CountPoll(int pixels) { polls += pixels; }

class EffectsTest : public ::testing::Test {
protected:
  EffectsTest() {
    intro_c::BuildWobbleTable();
    intro_c::CurveTime = 0;
    intro_c::CurveDots = 0;
    intro_c::WobblePhase = 0;
    polls = 0;
    screen::intro_c::pixelPoll = &CountPoll;
  }
  ~EffectsTest() override { screen::intro_c::pixelPoll = nullptr; }

  uint8_t At(int x, int y) const { return fb.pixels[320 * y + x]; }
  // Pixels written by one frame of the curves, counted by the poll each one runs first.
  int CurveFrame() {
    polls = 0;
    intro_c::DrawCurves(fb);
    return polls;
  }
  void SetLine(int i, const std::string& text) {
    auto& slot = intro_c::textLines.lines[i];
    slot.length = static_cast<uint8_t>(text.size());
    text.copy(slot.text, text.size());
  }

  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};
  FrameBuffer fb{};
};

TEST_F(EffectsTest, WobbleTableHoldsTheSwingInFourToNineteen) {
  const auto& w = intro_c::WobbleTable;
  EXPECT_EQ(w[0], 11);
  EXPECT_EQ(w[154], 12);
  EXPECT_EQ(w[155], 11);
  EXPECT_EQ(w[308], 10);
  for (int i = 22; i <= 30; ++i) EXPECT_EQ(w[i], 19) << i;
  EXPECT_EQ(w[21], 18);
  EXPECT_EQ(w[31], 18);
  // The lowest swing, 3i/155 of a half turn at three halves, rounds to -45: (70 - 45) / 6.
  EXPECT_EQ(w[77], 4);
  for (uint8_t v : w) {
    EXPECT_GE(v, 4);
    EXPECT_LE(v, 19);
  }
}

TEST_F(EffectsTest, CurvesGrowByOneDotAFrameToFortyFive) {
  EXPECT_EQ(CurveFrame(), 0);  // t = 1: no i below it
  // t = 2: the five points of i = 1, worked out by hand from the curves' formulas.
  EXPECT_EQ(CurveFrame(), 5);
  EXPECT_EQ(At(190, 130), 53);
  EXPECT_EQ(At(220, 131), 45);
  EXPECT_EQ(At(224, 133), 33);
  EXPECT_EQ(At(294, 193), 45);  // WobbleTable[2] = 12, 160 / 5 + 250
  EXPECT_EQ(At(301, 196), 63);  // WobbleTable[4] = 13, 190 / 5 + 250
  for (int frame = 3; frame <= 46; ++frame) EXPECT_EQ(CurveFrame(), 5 * (frame - 1)) << frame;
  EXPECT_EQ(CurveFrame(), 225);
  EXPECT_EQ(intro_c::CurveTime, 47);
  EXPECT_EQ(intro_c::WobblePhase, 47);
}

TEST_F(EffectsTest, WobblePhaseWalksOnceEvery155Frames) {
  for (int frame = 1; frame <= 154; ++frame) intro_c::DrawCurves(fb);
  EXPECT_EQ(intro_c::WobblePhase, 154);
  intro_c::DrawCurves(fb);
  EXPECT_EQ(intro_c::WobblePhase, 0);
}

// The time is a 16-bit count that wraps; the dots, all in once the first 46 frames are
// gone, keep drawing through the wrap and after it, where the time runs negative.
TEST_F(EffectsTest, TheDotsKeepDrawingThroughTheTimesWrap) {
  for (int frame = 1; frame <= 46; ++frame) intro_c::DrawCurves(fb);
  const int16_t times[] = {32767, -32768, -32767, -32724, -32723, -1, 0, 1, 2, 46};
  for (const int16_t t : times) {
    intro_c::CurveTime = static_cast<int16_t>(t - 1);
    EXPECT_EQ(CurveFrame(), 5 * intro_c::kCurveDots) << "t = " << t;
    EXPECT_EQ(intro_c::CurveTime, t);
  }
  // Past the wrap the points follow the negative time: at t = -32768 point 1 of dot 1 is
  // at x = R(40 sin(1 + 32768 / 13) + 160), y = R(50 cos(1 + 32768 / 33) + 100).
  fb = FrameBuffer{};
  intro_c::CurveTime = 32767;
  CurveFrame();
  const int x = static_cast<int>(std::lround(40 * std::sin(1 + 32768.0 / 13) + 160));
  const int y = static_cast<int>(std::lround(50 * std::cos(1 + 32768.0 / 33) + 100));
  EXPECT_EQ(At(x, y), 53) << x << "," << y;
}

// Every dot's five points against the curves' formulas, worked out here with the C
// library's sine, cosine and rounding, at times well past the dots' coming in.
TEST_F(EffectsTest, EveryDotLandsWhereItsFormulasPutIt) {
  for (int frame = 1; frame <= 46; ++frame) intro_c::DrawCurves(fb);
  // Frames 13, 23 and 33 on from another meet many of its angles again at the next dot.
  for (const int16_t t : {int16_t{1001}, int16_t{1014}, int16_t{1024}, int16_t{1034}, int16_t{-20000}}) {
    SCOPED_TRACE(t);
    intro_c::CurveTime = static_cast<int16_t>(t - 1);
    intro_c::WobblePhase = 9;  // the frame goes on to 10
    fb = FrameBuffer{};
    intro_c::DrawCurves(fb);
    FrameBuffer want{};
    const auto r = [](double v) { return static_cast<int>(std::lround(v)); };
    const auto put = [&](int x, int y, uint8_t colour) {
      x = static_cast<int16_t>(x);
      y = static_cast<int16_t>(y);
      if (x >= 1 && x < 320 && y >= 1 && y < 200) want.pixels[320 * y + x] = colour;
    };
    const int w4 = intro_c::WobbleTable[10], w5 = intro_c::WobbleTable[20];
    for (int i = 1; i <= intro_c::kCurveDots; ++i) {
      const int across13 = r(40 * std::sin(i - t / 13.0) + 160);
      put(across13, r(50 * std::cos(i - t / 33.0) + 100), 53);
      put(2 * across13 - 160, r(50 * std::cos(i - t / 23.0) + 100), 45);
      put(2 * r(40 * std::sin(i - t / 23.0) + 160) - 160, r(50 * std::cos(i - t / 13.0) + 100), 33);
      put(w4 + r(40 * std::sin(i - 1.0) + 160) / 5 + 250, r(4 * std::cos(i - t / 13.0) + 100) + 90, 45);
      put(w5 + across13 / 5 + 250, r(6 * std::cos(i - 1.0) + 100) + 90, 63);
    }
    EXPECT_EQ(std::memcmp(fb.pixels, want.pixels, sizeof fb.pixels), 0);
  }
}

// A font of three solid glyphs, each in the colour of its own code. Neighbours at the held
// spacing share a column, which the later one takes: reading order for even lines, back to
// front for odd ones, so a letter's first column shows in an even line and its last in an
// odd one.
class ScatterTest : public EffectsTest {
protected:
  ScatterTest() {
    std::vector<uint8_t> block;
    for (const uint8_t code : {uint8_t{'A'}, uint8_t{'B'}, uint8_t{'C'}}) {
      block.insert(block.end(), {code, 9, 10});
      block.insert(block.end(), 90, code);
    }
    screen::UnpackFont(block);
    intro_c::PageStart = 0;
    for (int k = 0; k < intro_c::kPageLines; ++k) SetLine(k, "");
  }
  // Where the runs of colour `code` on row y start, and where they end.
  std::vector<int> Starts(int y, uint8_t code) const {
    std::vector<int> at;
    for (int x = 0; x < 320; ++x) {
      if (At(x, y) == code && (x == 0 || At(x - 1, y) != code)) at.push_back(x);
    }
    return at;
  }
  std::vector<int> Ends(int y, uint8_t code) const {
    std::vector<int> at;
    for (int x = 0; x < 320; ++x) {
      if (At(x, y) == code && (x == 319 || At(x + 1, y) != code)) at.push_back(x);
    }
    return at;
  }
};

TEST_F(ScatterTest, AHeldPageStandsEightPixelsApartAroundTheMiddle) {
  using V = std::vector<int>;
  intro_c::LetterSpread = 7;
  SetLine(0, "ABC");  // n = 3: starts at 147 - 10
  SetLine(1, "ABC");  // odd: the last letter at 154 + 11, ending 8 further on
  SetLine(2, "A#C");  // '#' has no glyph here but moves the pen
  SetLine(3,
          "A\x7F"
          "C");  // a character past 93 moves nothing, yet counts in n
  intro_c::DrawScatterLines(fb);
  EXPECT_EQ(Starts(81, 'A'), V{137});
  EXPECT_EQ(Starts(81, 'B'), V{145});
  EXPECT_EQ(Starts(81, 'C'), V{153});
  EXPECT_EQ(Ends(91, 'C'), V{173});
  EXPECT_EQ(Ends(91, 'B'), V{165});
  EXPECT_EQ(Ends(91, 'A'), V{157});
  EXPECT_EQ(Starts(101, 'A'), V{137});
  EXPECT_EQ(Starts(101, 'C'), V{153});
  EXPECT_EQ(Ends(111, 'C'), V{173});
  EXPECT_EQ(Ends(111, 'A'), V{165});
  // Lines 4 and 5 are empty: nothing drawn on their rows.
  for (int x = 0; x < 320; ++x) EXPECT_EQ(At(x, 125), 0) << x;
}

TEST_F(ScatterTest, FarApartOnlyTheOuterLettersReachTheScreen) {
  using V = std::vector<int>;
  intro_c::LetterSpread = 279;
  SetLine(0, std::string(29, 'A'));  // first letter at 419 - 101
  SetLine(1, std::string(39, 'B'));  // last letter at 137 - 118
  SetLine(2, std::string(28, 'C'));  // 419 - 98 = 321: off the right edge
  intro_c::DrawScatterLines(fb);
  EXPECT_EQ(Starts(81, 'A'), V{318});
  EXPECT_EQ(Starts(91, 'B'), V{19});
  EXPECT_EQ(Ends(91, 'B'), V{27});
  EXPECT_TRUE(Starts(101, 'C').empty());
}

TEST_F(EffectsTest, BackdropIsTheFieldWithSilhouetteTitleAndBand) {
  ASSERT_TRUE(screen::UnpackFont(intro_c::kFontBlock));
  screen::ClearBuffer(fb, 253);
  intro_c::DrawBackdrop(fb);
  // The band, down a column that nothing else touches.
  for (int y = 1; y < 200; ++y) {
    int expected = 253;
    if (y >= 84 && y <= 110) expected = (253 + y - 66) % 256;
    if (y >= 111 && y <= 137) expected = (253 + 157 - y) % 256;
    EXPECT_EQ(At(10, y), expected) << y;
  }
  EXPECT_EQ(At(10, 84), 15);
  EXPECT_EQ(At(10, 111), 43);
  EXPECT_EQ(At(10, 137), 17);
  // The silhouette is black only, the title black and grey 43 only, each in its place.
  int black = 0, title = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t p = At(x, y);
      if (y >= 84 && y <= 137) continue;
      const bool inLogo = x >= 156 && x <= 308 && y >= 169 && y <= 190;
      const bool inTitle = x >= 140 && x <= 276 && y >= 187 && y <= 196;
      if (p == 253) continue;
      EXPECT_TRUE((p == 0 && (inLogo || inTitle)) || (p == 43 && inTitle)) << x << "," << y << ": " << int(p);
      black += p == 0;
      title += p == 43;
    }
  }
  EXPECT_GT(black, 1000);
  EXPECT_GT(title, 300);
}

}  // namespace
