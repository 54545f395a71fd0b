#include "host/TextScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "host/Cp437.h"

namespace host {
namespace {

TEST(Cp437, ShowsGlyphsAsUtf8) {
  struct Case {
    uint8_t c;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x0D, "\u266A"}, {0x1F, "\u25BC"}, {0x41, "A"},      {0x7E, "~"},
      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xB3, "\u2502"}, {0xC5, "\u253C"},
      {0xC9, "\u2554"}, {0xCE, "\u256C"}, {0xDA, "\u250C"}, {0xDB, "\u2588"}, {0xDC, "\u2584"}, {0xDF, "\u2580"},
      {0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xFB, "\u221A"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    std::string s;
    AppendUtf8(s, Cp437ToUnicode(c.c));
    EXPECT_EQ(s, c.utf8) << static_cast<int>(c.c);
  }
}

// 80x25 cells of (character, attribute), blank in light grey on black.
struct Screen {
  std::array<uint8_t, 80 * 25 * 2> cells{};
  Screen() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  void Put(int row, int column, std::string_view text, uint8_t attribute) {
    for (char ch : text) {
      const size_t i = 2 * static_cast<size_t>(row * 80 + column++);
      cells[i] = static_cast<uint8_t>(ch);
      cells[i + 1] = attribute;
    }
  }
};

TEST(TextScreen, PlainTextStopsAtTheLastMarkedRowOrTheCursor) {
  Screen s;
  s.Put(0, 0, "\xC9\xCD\xBB", 0x1F);
  s.Put(2, 4, "Hi", 0x0E);
  EXPECT_EQ(RenderTextScreen(s.cells.data(), 0, false), "\u2554\u2550\u2557\n\n    Hi\n");
  EXPECT_EQ(RenderTextScreen(s.cells.data(), 4, false), "\u2554\u2550\u2557\n\n    Hi\n\n\n");
  EXPECT_EQ(RenderTextScreen(Screen().cells.data(), 0, false), "\n");
  // The last row counts like any other.
  s.Put(24, 79, "x", 0x07);
  const std::string all = RenderTextScreen(s.cells.data(), 0, false);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 25);
  EXPECT_TRUE(all.ends_with(std::string(79, ' ') + "x\n"));
}

TEST(TextScreen, ColourFollowsTheAttributesAndResetsAtLineEnd) {
  Screen s;
  s.Put(0, 0, "AB", 0x1F);  // bright white on blue
  s.Put(0, 2, "C", 0x4E);   // yellow on red
  s.Put(1, 0, "d", 0x07);
  s.Put(1, 1, "e", 0x8A);  // blinking bright green: shown without the blink
  s.Put(3, 0, " ", 0x20);  // a green bar with no glyph is still something to see
  EXPECT_EQ(RenderTextScreen(s.cells.data(), 0, true),
            "\x1b[97;44mAB\x1b[93;41mC\x1b[0m\n"
            "\x1b[37;40md\x1b[92;40me\x1b[0m\n"
            "\n"
            "\x1b[30;42m \x1b[0m\n");
  // In plain text the bar shows nothing, so the screen ends before it.
  EXPECT_EQ(RenderTextScreen(s.cells.data(), 0, false), "ABC\nde\n");
}

}  // namespace
}  // namespace host
