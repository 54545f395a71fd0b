#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "assets/font.h"
#include "intro_b/Show.h"
#include "pc/Machine.h"
#include "screen/Font.h"

namespace {

using screen::FrameBuffer;

// Every pixel of the source tells where it came from and none is 0.
void FillWithPositions(FrameBuffer& fb) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) fb.pixels[320 * y + x] = static_cast<uint8_t>((x * 7 + y * 13) % 255 + 1);
  }
}
uint8_t SourceAt(int x, int y) { return static_cast<uint8_t>((x * 7 + y * 13) % 255 + 1); }

class EffectsTest : public ::testing::Test {
protected:
  EffectsTest() {
    screen::UnpackFont(intro_b::kFontBlock);
    intro_b::BuildStarSwayTable();
    intro_b::sway = {};
    intro_b::PageStart = 0;
    intro_b::SlideOffset = 0;
    intro_b::textLines.count = 0;
  }
  uint8_t At(int x, int y) const { return work.pixels[320 * y + x]; }
  void SetLines(const std::vector<std::string>& lines) {
    intro_b::textLines.count = static_cast<uint8_t>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      auto& slot = intro_b::textLines.lines[i];
      slot.length = static_cast<uint8_t>(lines[i].size());
      lines[i].copy(slot.text, lines[i].size());
    }
  }
  // The columns of row band y..y+9 that hold the text's colours, or the shadow's too.
  std::pair<int, int> Columns(int y, bool withShadow) const {
    int left = 999, right = -1;
    for (int r = y; r < y + 10 && r < 200; ++r) {
      for (int x = 0; x < 320; ++x) {
        const uint8_t p = At(x, r);
        if (p == 254 || p == 255 || (withShadow && p == 190)) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
    }
    return {left, right};
  }

  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};
  FrameBuffer source{};
  FrameBuffer work{};
};

TEST_F(EffectsTest, ZoomOneIsAnExactCopy) {
  FillWithPositions(source);
  work.pixels[0] = 0;
  intro_b::RotoZoom(source, work, 1.0, 0.0);
  EXPECT_EQ(std::memcmp(work.pixels, source.pixels, sizeof work.pixels), 0);
}

TEST_F(EffectsTest, ZoomFortyShowsEveryFortiethPixelAboutTheCentre) {
  FillWithPositions(source);
  std::fill(std::begin(work.pixels), std::end(work.pixels), uint8_t{77});
  intro_b::RotoZoom(source, work, 40.0, 0.0);
  int fromPicture = 0;
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 320; ++j) {
      const int sx = 160 + 40 * (j - 160), sy = 160 + 40 * (i - 160);
      const bool inside = sx >= 0 && sx < 320 && sy >= 0 && sy < 200;
      ASSERT_EQ(At(j, i), inside ? SourceAt(sx, sy) : 0) << j << "," << i;
      fromPicture += inside;
    }
  }
  // Columns 156..163 of rows 156..160.
  EXPECT_EQ(fromPicture, 8 * 5);
  EXPECT_NE(At(156, 156), 0);
  EXPECT_NE(At(163, 160), 0);
}

TEST_F(EffectsTest, HalfZoomAndAQuarterTurn) {
  FillWithPositions(source);
  intro_b::RotoZoom(source, work, 2.0, 0.0);
  EXPECT_EQ(At(0, 100), 0);  // source column -160
  EXPECT_EQ(At(80, 120), SourceAt(0, 80));
  EXPECT_EQ(At(160, 160), SourceAt(160, 160));

  // A quarter turn about (160, 160): (j, i) shows (i, 320 - j) where that is inside.
  intro_b::RotoZoom(source, work, 1.0, std::numbers::pi / 2);
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 320; ++j) {
      const int sx = i, sy = 320 - j;
      const bool inside = sy >= 0 && sy < 200;
      ASSERT_EQ(At(j, i), inside ? SourceAt(sx, sy) : 0) << j << "," << i;
    }
  }
}

TEST_F(EffectsTest, SwayTableAndTheSwayOfEachFrame) {
  const auto& t = intro_b::StarSwayTable;
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[128], 32767);
  EXPECT_EQ(t[384], -32767);
  EXPECT_EQ(t[64], 23170);  // 32767 sin(pi / 4), the step a little short of 2 pi / 512

  intro_b::MoveStars();
  EXPECT_EQ(intro_b::sway.a1, 1);
  EXPECT_EQ(intro_b::sway.a3, 2);
  EXPECT_EQ(intro_b::sway.offX, t[1]);
  EXPECT_EQ(intro_b::sway.offY, t[1]);
  EXPECT_EQ(intro_b::sway.offZ, -8);
  for (int f = 2; f <= 256; ++f) intro_b::MoveStars();
  EXPECT_EQ(intro_b::sway.a1, 256);
  EXPECT_EQ(intro_b::sway.a3, 0);  // eight depth units a frame come round in 256 frames
  EXPECT_EQ(intro_b::sway.offZ, 0);
  for (int f = 257; f <= 512; ++f) intro_b::MoveStars();
  EXPECT_EQ(intro_b::sway.a1, 0);
  EXPECT_EQ(intro_b::sway.offX, 0);
}

// One star at a time, every other one far off screen.
TEST_F(EffectsTest, StarsProjectWrapAndTakeTheirDepthsGrey) {
  struct Case {
    int16_t x, y, z, offX, offZ;
    int sx, sy;  // -1: not on screen
    uint8_t colour;
  };
  const Case cases[] = {
      // x + offX = 32768 wraps to -32768: the left half at depth 512.
      {32767, 0, 511, 1, 0, 96, 100, 191},
      {32767, 0, 511, 0, 0, 223, 100, 191},
      // Depth 1 puts only -160..159 and -100..99 on the screen, in black 191.
      {-160, -100, 0, 0, 0, 0, 0, 191},
      {159, 99, 0, 0, 0, 319, 199, 191},
      {160, 0, 0, 0, 0, -1, -1, 0},
      {0, 100, 0, 0, 0, -1, -1, 0},
      // Depths 8..15 are the brightest grey, 504..511 the darkest.
      {400, -400, 7, 0, 0, 210, 50, 192},
      {0, 0, 510, 0, 0, 160, 100, 254},
      // Quotients go towards zero: -7 / 8 is 0, not -1.
      {-7, -7, 7, 0, 0, 160, 100, 192},
      // The depth wraps: 5 - 8 is 509, so d = 510.
      {1020, 0, 5, 0, -8, 162, 100, 254},
  };
  for (const Case& c : cases) {
    // The others at depth 1, far below the screen; deeper, they would come into it.
    const auto nearest = static_cast<int16_t>(-c.offZ & 511);
    for (auto& s : intro_b::stars) s = {0, 30000, nearest};
    intro_b::stars[7] = {c.x, c.y, c.z};
    intro_b::sway.offX = c.offX;
    intro_b::sway.offY = 0;
    intro_b::sway.offZ = c.offZ;
    std::fill(std::begin(work.pixels), std::end(work.pixels), uint8_t{0});
    intro_b::DrawStars(work);
    std::vector<int> lit;
    for (int p = 0; p < 64000; ++p) {
      if (work.pixels[p] != 0) lit.push_back(p);
    }
    if (c.sx < 0) {
      EXPECT_TRUE(lit.empty()) << c.x << "," << c.y << "," << c.z;
      continue;
    }
    ASSERT_EQ(lit, (std::vector<int>{320 * c.sy + c.sx})) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(work.pixels[lit[0]], c.colour) << c.x << "," << c.y << "," << c.z;
  }
}

TEST_F(EffectsTest, StarsGoOnlyWhereThePixelAndItsRightNeighbourAreBlack) {
  for (auto& s : intro_b::stars) s = {0, 30000, 0};
  // At depth 1 a star's x and y are its column and row less 160 and 100.
  const auto place = [](int i, int x, int y) {
    intro_b::stars[i] = {static_cast<int16_t>(x - 160), static_cast<int16_t>(y - 100), 0};
  };
  place(0, 100, 50);
  place(1, 99, 50);    // left of star 0: dropped
  place(2, 101, 50);   // right of it: drawn
  place(3, 200, 20);   // on the logo
  place(4, 209, 20);   // left of the logo
  place(5, 211, 20);   // right of it
  place(6, 319, 199);  // the last byte has no neighbour to look at
  std::fill(std::begin(work.pixels), std::end(work.pixels), uint8_t{0});
  work.pixels[320 * 20 + 200] = 5;
  work.pixels[320 * 20 + 210] = 5;
  intro_b::DrawStars(work);
  EXPECT_EQ(At(100, 50), 191);
  EXPECT_EQ(At(99, 50), 0);
  EXPECT_EQ(At(101, 50), 191);
  EXPECT_EQ(At(200, 20), 5);
  EXPECT_EQ(At(209, 20), 0);
  EXPECT_EQ(At(211, 20), 191);
  EXPECT_EQ(At(319, 199), 191);
}

TEST_F(EffectsTest, LineStartsCentreAtNinePixelsACharacter) {
  SetLines({std::string(34, 'A'), "", "A", std::string(33, 'A'), "AB", "ABCDEFGHIJ", "X", "Y", "Z", "NEXT PAGE"});
  intro_b::SetLineStarts();
  const uint8_t expected[9] = {7, 160, 156, 12, 151, 115, 156, 156, 156};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(intro_b::LineStartX[k], expected[k]) << k;
  // The page of the tenth line has nothing after it: the rest count as empty.
  intro_b::PageStart = 9;
  intro_b::SetLineStarts();
  EXPECT_EQ(intro_b::LineStartX[0], 160 - 9 * 9 / 2);
  for (int k = 1; k < 9; ++k) EXPECT_EQ(intro_b::LineStartX[k], 160) << k;
}

TEST_F(EffectsTest, LinesSlideInFromAlternatingSides) {
  SetLines(std::vector<std::string>(9, "A"));
  intro_b::SetLineStarts();  // 156 for each
  intro_b::SlideOffset = 319;
  intro_b::DrawPageLines(work);
  for (int k = 0; k < 9; ++k) {
    const int y = 35 + 10 * k;
    // At rest even lines stand one pixel right of their start, odd ones one left.
    const int x = k % 2 == 0 ? 157 : 155;
    EXPECT_EQ(Columns(y, false), std::make_pair(x, x + 8)) << k;
    EXPECT_EQ(Columns(y, true), std::make_pair(x, x + 9)) << k;  // the shadow one right
    EXPECT_EQ(At(x + 4, y + 9), 190) << k;
  }

  // Slid out: even lines are off the right edge, and an odd line of 34 characters still
  // reaches column 26, shadow and all.
  SetLines({std::string(34, 'A'), std::string(34, 'A')});
  intro_b::SetLineStarts();
  intro_b::SlideOffset = 0;
  std::fill(std::begin(work.pixels), std::end(work.pixels), uint8_t{0});
  intro_b::DrawPageLines(work);
  EXPECT_EQ(Columns(35, true).second, -1);
  EXPECT_EQ(Columns(45, true), std::make_pair(0, 26));
}

}  // namespace
