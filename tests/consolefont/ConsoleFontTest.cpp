#include "ConsoleFont.h"

#include <gtest/gtest.h>

#include "pc/Cp437.h"

namespace {

using consolefont::Cp437Glyphs;
using consolefont::Glyphs;

// A PSF 1 font of 256 glyphs, glyph g filled with the byte g, in reversed code page order
// (glyph g shows code page character 255 - g), with a Unicode table saying so.
std::vector<uint8_t> ReversedPsf1(bool table) {
  std::vector<uint8_t> b{0x36, 0x04, static_cast<uint8_t>(table ? 0x02 : 0x00), 16};
  for (int g = 0; g < 256; ++g) b.insert(b.end(), 16, static_cast<uint8_t>(g));
  if (table) {
    for (int g = 0; g < 256; ++g) {
      const char32_t u = pc::Cp437ToUnicode(static_cast<uint8_t>(255 - g));
      b.push_back(static_cast<uint8_t>(u));
      b.push_back(static_cast<uint8_t>(u >> 8));
      b.push_back(0xFF);
      b.push_back(0xFF);
    }
  }
  return b;
}

void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The same in PSF 2, whose table is UTF-8; glyph 0 also lists a sequence that must not count.
std::vector<uint8_t> ReversedPsf2() {
  std::vector<uint8_t> b;
  for (uint32_t v : {0x864AB572u, 0u, 32u, 1u, 256u, 16u, 16u, 8u}) PutLe32(b, v);
  for (int g = 0; g < 256; ++g) b.insert(b.end(), 16, static_cast<uint8_t>(g));
  for (int g = 0; g < 256; ++g) {
    const char32_t u = pc::Cp437ToUnicode(static_cast<uint8_t>(255 - g));
    if (u < 0x80) {
      b.push_back(static_cast<uint8_t>(u));
    } else if (u < 0x800) {
      b.push_back(static_cast<uint8_t>(0xC0 | (u >> 6)));
      b.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
    } else {
      b.push_back(static_cast<uint8_t>(0xE0 | (u >> 12)));
      b.push_back(static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
      b.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
    }
    if (g == 0) b.insert(b.end(), {0xFE, 'A', 0xCC, 0x81});  // "A" and a combining accent
    b.push_back(0xFF);
  }
  return b;
}

TEST(ConsoleFont, EachCharacterTakesTheGlyphItsUnicodeEntryNames) {
  for (const auto& font : {ReversedPsf1(true), ReversedPsf2()}) {
    Glyphs g{};
    std::string error;
    ASSERT_TRUE(Cp437Glyphs(font, g, error)) << error;
    for (int c : {1, int{'A'}, 0xB3, 0xDB, 0xFF}) {
      for (int row = 0; row < 16; ++row) EXPECT_EQ(g[static_cast<size_t>(c * 16 + row)], 255 - c) << c;
    }
    for (int row = 0; row < 16; ++row) EXPECT_EQ(g[static_cast<size_t>(row)], 0) << "character 0 is blank";
  }
  // Without a table the font is in code page order.
  Glyphs g{};
  std::string error;
  ASSERT_TRUE(Cp437Glyphs(ReversedPsf1(false), g, error)) << error;
  EXPECT_EQ(g['A' * 16], 'A');
}

TEST(ConsoleFont, BadFontsAreRefusedWithTheirFault) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<uint8_t> missing = ReversedPsf1(true);
  // Glyph 255 - 'A' lists 'B' instead: nothing is left for 'A'.
  missing[4 + 256 * 16 + 4 * (255 - 'A')] = 'B';
  std::vector<uint8_t> tall = ReversedPsf1(false);
  tall[3] = 14;
  const std::vector<uint8_t> whole = ReversedPsf1(true);
  const std::vector<uint8_t> psf2 = ReversedPsf2();
  const Case cases[] = {
      {"empty", {}, "not a PSF console font"},
      {"other", {'B', 'M', 0, 0, 0, 0}, "not a PSF console font"},
      {"tall", tall, "rows high"},
      {"glyphs cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 4 + 100 * 16), "cut short in its glyphs"},
      {"table cut", std::vector<uint8_t>(whole.begin(), whole.end() - 6), "cut short in its Unicode table"},
      {"utf-8 cut", std::vector<uint8_t>(psf2.begin(), psf2.end() - 2), "cut short in its Unicode table"},
      {"missing", missing, "no glyph for U+0041"},
  };
  for (const Case& c : cases) {
    Glyphs g{};
    std::string error;
    EXPECT_FALSE(Cp437Glyphs(c.bytes, g, error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
