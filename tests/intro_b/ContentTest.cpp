// intro_b's own content, checked the way the program uses it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "assets/exit_screen.h"
#include "assets/font.h"
#include "assets/logo.h"
#include "assets/palette.h"
#include "intro_b/Show.h"
#include "pc/Machine.h"
#include "screen/Font.h"

namespace {

class ContentTest : public ::testing::Test {
protected:
  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};
};

TEST_F(ContentTest, FontHas46GlyphsOf9By9InTheTextColours) {
  ASSERT_EQ(intro_b::kFontBlock.size(), 3864u);
  ASSERT_TRUE(screen::UnpackFont(intro_b::kFontBlock));
  const std::string expected = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\"!#'()-.=?";
  const std::set<int> wanted(expected.begin(), expected.end());
  for (int code = 0; code < 256; ++code) {
    if (code == ' ') continue;  // the blank one of "A"'s size
    const screen::Glyph& g = screen::glyphTable[code];
    EXPECT_EQ(g.loaded, wanted.count(code) == 1) << code;
    if (!g.loaded) continue;
    EXPECT_EQ(g.width, 9) << code;
    EXPECT_EQ(g.height, 9) << code;
    const std::set<uint8_t> colours(g.pixels, g.pixels + 81);
    EXPECT_EQ(colours, (std::set<uint8_t>{0, 254, 255})) << code;
  }
}

// Eighteen lines, two pages; each fits on the screen where the show centres it (9 pixels
// a character from the middle, 10 drawn), and has a glyph for every character.
TEST_F(ContentTest, StoredLinesFitTheFontThePagesAndTheScreen) {
  ASSERT_TRUE(screen::UnpackFont(intro_b::kFontBlock));
  std::ifstream in(INTRO_B_LINES);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), 18u);
  for (const std::string& line : lines) {
    const int n = static_cast<int>(line.size());
    const int start = 160 - 9 * n / 2 + 1;           // at rest, even lines one right of the start
    EXPECT_LE(start + 10 * n - 1 + 1, 319) << line;  // shadow included
    for (const char c : line) {
      EXPECT_TRUE(c == ' ' || screen::glyphTable[static_cast<uint8_t>(c)].loaded) << line;
    }
  }
}

// The show sets 0 and 190..255 itself; the logo keeps to colours that it leaves alone, and
// every one of them shows.
TEST_F(ContentTest, LogoUsesOnlyTheStoredColoursItsBackgroundLeaves) {
  ASSERT_EQ(intro_b::kLogoImage.size(), 14639u);
  std::set<uint8_t> used(intro_b::kLogoImage.begin(), intro_b::kLogoImage.end());
  EXPECT_TRUE(used.count(0));
  used.erase(0);
  EXPECT_GT(used.size(), 20u);
  for (const uint8_t c : used) {
    EXPECT_LT(c, 190) << int(c);
    const uint8_t* rgb = &intro_b::kStoredPalette[3 * c];
    EXPECT_GT(rgb[0] + rgb[1] + rgb[2], 0) << int(c);
  }
  // The middle of the zoom, (160, 160), is on the logo: it grows out of a letter.
  EXPECT_NE(intro_b::kLogoImage[320 * 160 + 160 - intro_b::kLogoOffset], 0);
}

TEST_F(ContentTest, ExitPictureLeavesTheReportItsRows) {
  const auto& p = intro_b::kExitScreen;
  const auto cell = [&](int row, int column) { return &p[2 * (80 * row + column)]; };
  // Rows 0..7 are empty for the credit lines, row 15 has its signature at the right end.
  for (int row = 0; row < 8; ++row) {
    for (int c = 0; c < 80; ++c) ASSERT_EQ(cell(row, c)[0], ' ') << row << "," << c;
  }
  int first = 80, last = -1;
  for (int c = 0; c < 80; ++c) {
    if (cell(15, c)[0] != ' ') first = std::min(first, c), last = std::max(last, c);
  }
  EXPECT_GE(first, 56);
  EXPECT_GE(last, 75);
  // The logo's rows in the six attributes it has.
  const std::set<uint8_t> allowed = {0x01, 0x03, 0x07, 0x08, 0x09, 0x19};
  std::set<uint8_t> seen;
  int blocks = 0;
  for (int row = 8; row <= 14; ++row) {
    for (int c = 0; c < 80; ++c) {
      if (cell(row, c)[0] == ' ') continue;
      seen.insert(cell(row, c)[1]);
      blocks += cell(row, c)[0] == 0xDB;  // the full block
    }
  }
  EXPECT_EQ(seen, (std::set<uint8_t>{0x01, 0x03, 0x08, 0x09, 0x19}));
  for (const uint8_t a : seen) EXPECT_TRUE(allowed.count(a)) << int(a);
  EXPECT_GT(blocks, 100);
}

}  // namespace
