#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontPack.h"

namespace {

TEST(FontPackTest, PacksRecordsInSourceOrder) {
  const std::string source =
      "; two glyphs\n"
      "shade . 0\n"
      "shade a 33\n"
      "shade b 39\n"
      "\n"
      "glyph A\n"
      "ab.\n"
      ".ba\n"
      "\n"
      "glyph 032\n"
      "..\r\n";
  const fontpack::Result r = fontpack::Pack(source, "f.txt");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.glyphs, 2);
  const std::vector<uint8_t> expected = {'A', 3, 2, 33, 39, 0, 0, 39, 33, 32, 2, 1, 0, 0};
  EXPECT_EQ(r.block, expected);
  EXPECT_TRUE(fontpack::Check(r.block, "f.bin").ok);
}

TEST(FontPackTest, LinesOfOnlyWhiteSpaceAreBlank) {
  // A form feed or vertical tab alone on a line ends the glyph like an empty line.
  const fontpack::Result r = fontpack::Pack("shade . 0\n\f\nglyph A\n..\n \v\nglyph B\n.\n", "f.txt");
  ASSERT_TRUE(r.ok) << r.error;
  const std::vector<uint8_t> expected = {'A', 2, 1, 0, 0, 'B', 1, 1, 0};
  EXPECT_EQ(r.block, expected);
}

TEST(FontPackTest, SourceErrorsNameFileAndLine) {
  struct Case {
    const char* source;
    const char* error;
  };
  const Case cases[] = {
      {"shade . 0\nglyph A\n..\n...\n", "f.txt:4: row is 3 pixels wide, the glyph's first row 2"},
      {"shade . 0\nglyph A\n.x\n", "f.txt:3: pixel character 'x' in column 2 has no shade"},
      {"shade . 0\nglyph A\n\n", "f.txt:2: glyph 'A' has no rows"},
      {"shade . 0\nglyph A\n.\n\nglyph A\n.\n", "f.txt:5: glyph 'A' is already drawn at line 2"},
      {"shade . 0\nshade . 1\n", "f.txt:2: pixel character '.' already has a shade"},
      {"shade . 256\n", "f.txt:1: colour '256' is not a number from 0 to 255"},
      {"shade ; 3\n", "f.txt:1: a shade names one pixel character other than ';'"},
      {"glyph 300\n", "f.txt:1: glyph code '300' is neither one character nor a number from 0 to 255"},
      {"draw A\n", "f.txt:1: expected 'shade', 'glyph' or a comment, found 'draw'"},
      {"; nothing\n", "f.txt: no glyphs"},
  };
  for (const Case& c : cases) {
    const fontpack::Result r = fontpack::Pack(c.source, "f.txt");
    EXPECT_FALSE(r.ok) << c.source;
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(FontPackTest, CheckRejectsBlocksThatDoNotEndWithTheirLastRecord) {
  struct Case {
    std::vector<uint8_t> block;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {{}, true, ""},
      {{'A', 1, 2, 5, 6, 'B', 0, 0}, true, ""},
      {{'A', 1, 2, 5, 6, 'B', 1}, false, "b.bin: record 2 at byte 5 has only 2 of its 3 header bytes"},
      {{'A', 2, 2, 5, 6, 7}, false, "b.bin: record 1 at byte 0 ('A', 2x2) ends at byte 7, past the block's end at 6"},
  };
  for (const Case& c : cases) {
    const fontpack::Result r = fontpack::Check(c.block, "b.bin");
    EXPECT_EQ(r.ok, c.ok) << c.error;
    EXPECT_EQ(r.error, c.error);
  }
}

}  // namespace
