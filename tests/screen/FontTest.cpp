#include <gtest/gtest.h>

#include <vector>

#include "assets/font.h"
#include "pc/Machine.h"
#include "screen/Font.h"
#include "screen/Pixels.h"

namespace {

using screen::FrameBuffer;
using screen::glyphTable;

// A record of code, width, height and pixels.
void Add(std::vector<uint8_t>& block, uint8_t code, uint8_t w, uint8_t h, std::vector<uint8_t> pixels) {
  block.push_back(code);
  block.push_back(w);
  block.push_back(h);
  block.insert(block.end(), pixels.begin(), pixels.end());
}

class FontTest : public ::testing::Test {
protected:
  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};
  FrameBuffer fb{};

  uint8_t At(int x, int y) const { return fb.pixels[320 * y + x]; }
  int NonZero() const {
    int n = 0;
    for (uint8_t p : fb.pixels) n += p != 0;
    return n;
  }
};

// What the pages need of intro_a's font, whatever its art: the block unpacks to its end,
// every letter and digit has a glyph of the font's one height and a width that fits the
// pitch of 6, drawn in the ramp's colours, and the space is blank with the size of "A".
TEST_F(FontTest, IntroAFontHasTheShippedGlyphsAndABlankSpace) {
  ASSERT_TRUE(screen::UnpackFont(intro_a::kFontBlock));
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    const screen::Glyph& g = glyphTable[code];
    const bool letterOrDigit =
        (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
    if (letterOrDigit) {
      EXPECT_TRUE(g.loaded);
    }
    if (code < 32 || code > 122) {
      EXPECT_FALSE(g.loaded);  // DrawText never asks for them
    }
    if (!g.loaded || code == ' ') continue;
    EXPECT_EQ(g.height, 12);
    EXPECT_TRUE(g.width == 5 || g.width == 6);
    bool drawn = false;
    for (int i = 0; i < g.width * g.height; ++i) {
      EXPECT_TRUE(g.pixels[i] == 0 || (g.pixels[i] >= 32 && g.pixels[i] <= 39)) << "pixel " << i;
      drawn |= g.pixels[i] != 0;
    }
    EXPECT_TRUE(drawn) << "an empty glyph";
  }

  const screen::Glyph& space = glyphTable[' '];
  ASSERT_TRUE(space.loaded);
  EXPECT_EQ(space.width, glyphTable['A'].width);
  EXPECT_EQ(space.height, glyphTable['A'].height);
  for (int i = 0; i < space.width * space.height; ++i) EXPECT_EQ(space.pixels[i], 0) << "pixel " << i;
}

TEST_F(FontTest, LaterRecordsReplaceEarlierOnesAndSpaceTakesTheSizeOfA) {
  std::vector<uint8_t> block;
  Add(block, 'A', 1, 1, {5});
  Add(block, 'A', 2, 3, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(screen::UnpackFont(block));
  EXPECT_EQ(glyphTable['A'].width, 2);
  EXPECT_EQ(glyphTable['A'].pixels[5], 6);
  EXPECT_TRUE(glyphTable[' '].loaded);
  EXPECT_EQ(glyphTable[' '].width, 2);
  EXPECT_EQ(glyphTable[' '].height, 3);

  // A block's own space stays; a new unpack starts from an empty table.
  block.clear();
  Add(block, ' ', 1, 1, {0});
  ASSERT_TRUE(screen::UnpackFont(block));
  EXPECT_FALSE(glyphTable['A'].loaded);
  EXPECT_EQ(glyphTable[' '].width, 1);
}

TEST_F(FontTest, MalformedBlocksKeepTheWholeRecordsBeforeTheFault) {
  struct Case {
    const char* what;
    size_t cut;  // bytes of the second record kept
  };
  for (const Case c : {Case{"header cut short", 2}, Case{"pixels cut short", 3 + 3}, Case{"one pixel short", 3 + 7}}) {
    std::vector<uint8_t> full;
    Add(full, 'A', 1, 1, {7});
    Add(full, 'B', 2, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    // An exact-size copy, so that reading past its end shows under the sanitizers.
    const std::vector<uint8_t> block(full.begin(), full.begin() + 4 + static_cast<long>(c.cut));
    EXPECT_FALSE(screen::UnpackFont(block)) << c.what;
    EXPECT_TRUE(glyphTable['A'].loaded) << c.what;
    EXPECT_FALSE(glyphTable['B'].loaded) << c.what;
  }
}

TEST_F(FontTest, IntroADrawTextPenRules) {
  std::vector<uint8_t> block;
  Add(block, 'A', 2, 2, {1, 2, 3, 4});
  Add(block, 'B', 1, 1, {9});
  Add(block, '{', 1, 1, {8});
  ASSERT_TRUE(screen::UnpackFont(block));

  // No glyph for "!", but it is in range and moves the pen.
  screen::intro_a::DrawText(10, 20, "A!B", 0, fb);
  EXPECT_EQ(At(10, 20), 1);
  EXPECT_EQ(At(11, 21), 4);
  EXPECT_EQ(At(22, 20), 9);
  EXPECT_EQ(NonZero(), 5);

  // Above "z" is skipped without moving the pen.
  fb = {};
  screen::intro_a::DrawText(10, 20, "A{B", 0, fb);
  EXPECT_EQ(At(16, 20), 9);
  EXPECT_EQ(NonZero(), 5);

  // Zoom 1: 2x2 blocks one pixel apart, later blocks winning, and a pitch of 7.
  fb = {};
  screen::intro_a::DrawText(10, 20, "AB", 1, fb);
  EXPECT_EQ(At(10, 20), 1);
  EXPECT_EQ(At(11, 20), 2);
  EXPECT_EQ(At(12, 20), 2);
  EXPECT_EQ(At(10, 21), 3);
  EXPECT_EQ(At(11, 22), 4);
  EXPECT_EQ(At(12, 22), 4);
  EXPECT_EQ(At(17, 20), 9);
  EXPECT_EQ(At(18, 21), 9);
  EXPECT_EQ(NonZero(), 9 + 4);
}

TEST_F(FontTest, ZoomedBlocksWithAnEndOffScreenAreDropped) {
  std::vector<uint8_t> block;
  Add(block, 'A', 2, 1, {1, 0});
  Add(block, 'B', 1, 1, {2});
  ASSERT_TRUE(screen::UnpackFont(block));
  // The second pixel is transparent, so the first block shows whole.
  screen::intro_a::DrawGlyphZoomed(0, 0, 'A', 3, fb);
  EXPECT_EQ(NonZero(), 16);
  fb = {};
  screen::intro_a::DrawGlyphZoomed(-1, 0, 'B', 3, fb);
  screen::intro_a::DrawGlyphZoomed(317, 0, 'B', 3, fb);
  EXPECT_EQ(NonZero(), 0);
  // Rows below the screen go, the rows above them stay.
  screen::intro_a::DrawGlyphZoomed(0, 198, 'B', 3, fb);
  EXPECT_EQ(NonZero(), 8);
  EXPECT_EQ(At(3, 199), 2);
  // A code without a glyph draws nothing at any zoom.
  fb = {};
  screen::intro_a::DrawGlyphZoomed(50, 50, 'C', 3, fb);
  screen::intro_a::DrawText(50, 50, "C", 0, fb);
  EXPECT_EQ(NonZero(), 0);
}

TEST_F(FontTest, GlyphModesOfEachProgram) {
  std::vector<uint8_t> block;
  Add(block, 'G', 2, 2, {255, 253, 252, 254});
  ASSERT_TRUE(screen::UnpackFont(block));

  using Draw = void (*)(int16_t, int16_t, uint8_t, FrameBuffer&, int16_t);
  struct Case {
    const char* what;
    Draw draw;
    int16_t mode;
    std::vector<int> expected;  // the 3x3 patch at (10, 10), row by row
  };
  const std::vector<Case> cases = {
      {"intro_a mode 0", screen::intro_a::DrawGlyph, 0, {255, 253, 0, 252, 254, 0, 0, 0, 0}},
      {"intro_a mode 1", screen::intro_a::DrawGlyph, 1, {254, 254, 0, 254, 254, 0, 0, 0, 0}},
      {"intro_a mode 16", screen::intro_a::DrawGlyph, 16, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"intro_b mode 0", screen::intro_b::DrawGlyph, 0, {255, 253, 0, 252, 254, 0, 0, 0, 0}},
      {"intro_b mode 1", screen::intro_b::DrawGlyph, 1, {190, 190, 0, 190, 190, 0, 0, 0, 0}},
      {"intro_b mode 2", screen::intro_b::DrawGlyph, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"intro_c mode 0", screen::intro_c::DrawGlyph, 0, {255, 253, 7, 252, 254, 7, 7, 7, 7}},
      // Colour 0 one pixel right of and below each glyph pixel, over a background of 7.
      {"intro_c mode 1", screen::intro_c::DrawGlyph, 1, {7, 7, 7, 7, 0, 0, 7, 0, 0}},
      {"intro_c mode 16", screen::intro_c::DrawGlyph, 16, {43, 15, 7, 0, 7, 7, 7, 7, 7}},
      {"intro_c mode 5", screen::intro_c::DrawGlyph, 5, {7, 7, 7, 7, 7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    const bool background = c.draw == screen::intro_c::DrawGlyph;
    screen::ClearBuffer(fb, background ? 7 : 0);
    c.draw(10, 10, 'G', fb, c.mode);
    std::vector<int> patch;
    for (int y = 10; y < 13; ++y)
      for (int x = 10; x < 13; ++x) patch.push_back(At(x, y));
    EXPECT_EQ(patch, c.expected) << c.what;
  }
}

TEST_F(FontTest, IntroBShadowGoesUnderTheGlyph) {
  std::vector<uint8_t> block;
  Add(block, 'A', 2, 2, {3, 4, 5, 6});
  Add(block, 'a', 1, 1, {9});
  ASSERT_TRUE(screen::UnpackFont(block));
  // The space moves the pen 10; "a" is past 93 and does not move it.
  screen::intro_b::DrawText(0, 0, "A aA", 1, fb);
  for (const int x : {0, 20}) {
    EXPECT_EQ(At(x, 0), 3);
    EXPECT_EQ(At(x + 1, 1), 6);  // the glyph covers its own shadow
    EXPECT_EQ(At(x + 2, 1), 190);
    EXPECT_EQ(At(x + 1, 2), 190);
    EXPECT_EQ(At(x + 2, 2), 190);
  }
  EXPECT_EQ(NonZero(), 14);

  // Without the flag no shadow; pixels off the screen are dropped by the clipping writer.
  fb = {};
  screen::intro_b::DrawText(-1, 199, "AA", 0, fb);
  EXPECT_EQ(At(0, 199), 4);
  EXPECT_EQ(At(9, 199), 3);
  EXPECT_EQ(NonZero(), 3);
}

TEST_F(FontTest, IntroCPenWrapsAndModeFiveRunsBackwards) {
  std::vector<uint8_t> block;
  Add(block, 'A', 1, 1, {1});
  Add(block, 'B', 1, 1, {2});
  Add(block, 'C', 1, 1, {3});
  ASSERT_TRUE(screen::UnpackFont(block));

  screen::intro_c::DrawText(100, 50, "ABC", 5, fb, 9);
  EXPECT_EQ(At(142, 50), 3);
  EXPECT_EQ(At(152, 50), 2);
  EXPECT_EQ(At(162, 50), 1);
  EXPECT_EQ(NonZero(), 3);

  // A spacing of 65534 - S walks S + 1 columns to the left per character.
  fb = {};
  constexpr int S = 4;
  screen::intro_c::DrawText(100, 50, "ABC", 0, fb, static_cast<uint16_t>(65534 - S));
  EXPECT_EQ(At(100, 50), 1);
  EXPECT_EQ(At(95, 50), 2);
  EXPECT_EQ(At(90, 50), 3);

  // Row 0 and column 0 are never written.
  fb = {};
  screen::intro_c::DrawText(0, 0, "A", 0, fb, 7);
  screen::intro_c::DrawText(5, 0, "A", 0, fb, 7);
  EXPECT_EQ(NonZero(), 0);
}

}  // namespace
