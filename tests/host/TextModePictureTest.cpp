#include "host/TextModePicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using host::TextView;

// The VGA's 16 text colours as 8-bit RGB.
constexpr uint32_t kBlue = 0x0000AA, kYellow = 0xFFFF55, kLightGrey = 0xAAAAAA, kBlack = 0, kBrown = 0xAA5500;

std::array<pc::DacEntry, 256> DefaultDac() {
  std::array<pc::DacEntry, 256> dac{};
  static constexpr uint8_t ega[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) dac[static_cast<size_t>(i)] = {ega[i][0], ega[i][1], ega[i][2]};
  return dac;
}

struct Screen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(2 * 80 * 25);
  std::array<pc::DacEntry, 256> dac = DefaultDac();
  Screen() {
    for (size_t i = 0; i < cells.size(); i += 2) cells[i + 1] = 0x07;
  }
  void Put(int row, int column, uint8_t c, uint8_t attribute) {
    cells[static_cast<size_t>(2 * (row * 80 + column))] = c;
    cells[static_cast<size_t>(2 * (row * 80 + column) + 1)] = attribute;
  }
  std::vector<uint32_t> Words(int cursorRow, int cursorColumn, uint64_t frame) const {
    std::vector<uint32_t> out;
    host::TextModeWords(TextView{cells.data(), &dac, cursorRow, cursorColumn, frame}, out);
    return out;
  }
};

// A cell's 16 lines as bit rows (set where the pixel has `ink`), from the picture.
std::vector<uint8_t> CellBits(const std::vector<uint32_t>& w, int row, int column, uint32_t ink) {
  std::vector<uint8_t> bits;
  for (int line = 0; line < 16; ++line) {
    uint8_t b = 0;
    for (int x = 0; x < 8; ++x) {
      if (w[static_cast<size_t>((row * 16 + line) * 640 + column * 8 + x)] == ink) b |= static_cast<uint8_t>(0x80 >> x);
    }
    bits.push_back(b);
  }
  return bits;
}

TEST(TextModePicture, CellsShowTheirGlyphsInTheirColours) {
  Screen s;
  s.Put(0, 0, 'A', 0x1E);     // yellow on blue
  s.Put(24, 79, 0xDB, 0x06);  // a full block in brown, in the last cell
  s.Put(3, 10, 0xDC, 0x07);   // the lower half block
  const std::vector<uint32_t> w = s.Words(-1, -1, 0);
  ASSERT_EQ(w.size(), 640u * 400u);
  // The VGA's 8x16 A.
  const std::vector<uint8_t> a{0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                               0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(CellBits(w, 0, 0, kYellow), a);
  std::vector<uint8_t> blue = CellBits(w, 0, 0, kBlue);
  for (size_t i = 0; i < blue.size(); ++i) EXPECT_EQ(blue[i], static_cast<uint8_t>(~a[i])) << i;
  EXPECT_EQ(CellBits(w, 24, 79, kBrown), std::vector<uint8_t>(16, 0xFF));
  const std::vector<uint8_t> lower = CellBits(w, 3, 10, kLightGrey);
  EXPECT_EQ(std::vector<uint8_t>(lower.begin(), lower.begin() + 7), std::vector<uint8_t>(7, 0x00));
  EXPECT_EQ(std::vector<uint8_t>(lower.begin() + 9, lower.end()), std::vector<uint8_t>(7, 0xFF));
  // Blank cells are their background; character 0 too.
  EXPECT_EQ(CellBits(w, 12, 40, kBlack), std::vector<uint8_t>(16, 0xFF));

  // The colours come through the DAC.
  s.dac[14] = {63, 0, 0};
  EXPECT_EQ(CellBits(s.Words(-1, -1, 0), 0, 0, 0xFF0000), a);

  // The RGB form is the same picture.
  const std::vector<uint8_t> rgb = host::TextModePicture(TextView{s.cells.data(), &s.dac, -1, -1, 0});
  ASSERT_EQ(rgb.size(), 640u * 400u * 3);
  EXPECT_EQ((std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3)), (std::vector<uint8_t>{0, 0, 0xAA}));
  const size_t topOfA = 3 * (2 * 640 + 3);  // line 2, pixel 3 of the A
  EXPECT_EQ((std::vector<uint8_t>(rgb.begin() + topOfA, rgb.begin() + topOfA + 3)), (std::vector<uint8_t>{255, 0, 0}));
}

TEST(TextModePicture, BlinkingCellsAndTheCursorFollowTheBlinkCounter) {
  Screen s;
  s.Put(5, 5, 0xDB, 0x9E);  // blinking yellow on blue: bit 7 blinks, not a bright background
  s.Put(7, 3, 'x', 0x0A);
  struct Case {
    uint64_t frame;
    bool blockShown, cursorShown;
  };
  const Case cases[] = {{0, true, true},   {7, true, true},    {8, true, false}, {15, true, false},
                        {16, false, true}, {31, false, false}, {32, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const std::vector<uint32_t> w = s.Words(7, 3, c.frame);
    EXPECT_EQ(CellBits(w, 5, 5, c.blockShown ? kYellow : kBlue), std::vector<uint8_t>(16, 0xFF));
    // The cursor: the cell's two bottom lines in its foreground colour (light green).
    const std::vector<uint8_t> cell = CellBits(w, 7, 3, 0x55FF55);
    EXPECT_EQ(cell[14], c.cursorShown ? 0xFF : 0x00);
    EXPECT_EQ(cell[15], c.cursorShown ? 0xFF : 0x00);
  }
  // A cursor off the screen draws nothing.
  EXPECT_EQ(s.Words(25, 0, 0), s.Words(-1, -1, 0));
}

// Into a window's buffer: rows at its pitch, the gaps left as they were, the same picture
// with stores around the cache (a pitch of whole 16-byte blocks) or without.
TEST(TextModePicture, FillsABufferOfAnyPitch) {
  Screen s;
  for (int i = 0; i < 80 * 25; ++i) s.Put(i / 80, i % 80, static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13));
  const TextView view{s.cells.data(), &s.dac, 9, 41, 0};
  const std::vector<uint32_t> plain = s.Words(9, 41, 0);
  constexpr uint32_t kUntouched = 0xDEADBEEF;
  for (const size_t pitch : {size_t{640}, size_t{644}, size_t{643}}) {
    for (const bool aroundCache : {false, true}) {
      SCOPED_TRACE(std::to_string(pitch) + (aroundCache ? " around the cache" : ""));
      std::vector<uint32_t> buffer(pitch * 400 + 1, kUntouched);
      host::TextModeWords(view, buffer.data(), pitch, aroundCache);
      for (size_t y = 0; y < 400; ++y) {
        ASSERT_TRUE(std::equal(plain.begin() + y * 640, plain.begin() + (y + 1) * 640, buffer.begin() + y * pitch))
            << "row " << y;
        for (size_t x = 640; x < pitch; ++x) ASSERT_EQ(buffer[y * pitch + x], kUntouched) << "row " << y;
      }
      EXPECT_EQ(buffer.back(), kUntouched);
    }
  }
}

}  // namespace
