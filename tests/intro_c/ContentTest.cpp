// intro_c's own content, checked the way the program uses it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/palette.h"
#include "assets/report.h"
#include "pc/Machine.h"
#include "screen/ExitScreen.h"
#include "screen/Font.h"
#include "common/TestSupport.h"

namespace {

class ContentTest : public ::testing::Test {
protected:
  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};
};

TEST_F(ContentTest, FontHas53LettersOf9By10AndTheLogoAsTheGlyphOfAmpersand) {
  ASSERT_EQ(intro_c::kFontBlock.size(), 8298u);
  ASSERT_TRUE(screen::UnpackFont(intro_c::kFontBlock));
  std::string expected = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\"!#'()*+,-./:<>[]";
  ASSERT_EQ(expected.size(), 53u);
  std::set<int> wanted(expected.begin(), expected.end());
  for (int code = 0; code < 256; ++code) {
    const screen::Glyph& g = screen::glyphTable[code];
    if (code == ' ') continue;  // the blank one of "A"'s size
    if (code == '&') {
      ASSERT_TRUE(g.loaded);
      EXPECT_EQ(g.width, 153);
      EXPECT_EQ(g.height, 22);
      std::set<uint8_t> colours(g.pixels, g.pixels + g.width * g.height);
      EXPECT_EQ(colours, (std::set<uint8_t>{0, 254}));
      continue;
    }
    EXPECT_EQ(g.loaded, wanted.count(code) == 1) << code;
    if (!g.loaded) continue;
    EXPECT_EQ(g.width, 9) << code;
    EXPECT_EQ(g.height, 10) << code;
    std::set<uint8_t> colours(g.pixels, g.pixels + 90);
    EXPECT_EQ(colours, (std::set<uint8_t>{0, 252, 255})) << code;
  }
}

// Every character of the stored lines has a glyph, and the lines fill whole pages of six.
TEST_F(ContentTest, StoredLinesFitTheFontAndThePages) {
  ASSERT_TRUE(screen::UnpackFont(intro_c::kFontBlock));
  const std::string text = testsupport::ReadFile(INTRO_C_LINES);
  ASSERT_FALSE(text.empty()) << INTRO_C_LINES;
  int count = 0;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++count) {
    const std::string line = text.substr(start, end - start);
    EXPECT_LE(line.size(), 39u) << line;
    for (const char c : line)
      EXPECT_TRUE(screen::glyphTable[static_cast<uint8_t>(c)].loaded) << "'" << c << "' in: " << line;
  }
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  EXPECT_EQ(count, 12);
}

// The one stored entry that the show keeps to the end: the backdrop's field.
TEST_F(ContentTest, PaletteGivesTheFieldItsGrey) {
  const auto* field = &intro_c::kStoredPalette[3 * 253];
  EXPECT_EQ(std::vector<int>(field, field + 3), (std::vector<int>{15, 15, 15}));
}

TEST_F(ContentTest, ClosingWordsHaveTheirShape) {
  screen::intro_c::ReportText words;
  ASSERT_TRUE(screen::intro_c::ParseReportText(intro_c::kReportText, words));
  for (const auto row : words.logo) EXPECT_EQ(row.size(), 34u);
  EXPECT_EQ(words.codeCredit.size(), 63u);
  EXPECT_EQ(words.musicCredit.size(), 38u);
  EXPECT_EQ(words.greetings[0].substr(0, 12), "Greetings : ");
}

}  // namespace
