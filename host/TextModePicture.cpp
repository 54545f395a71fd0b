#include "TextModePicture.h"

#include "AroundCache.h"
#include "Picture.h"
#include "assets/TextFont.h"

namespace host {
namespace {

static_assert(kTextFont.size() == 256 * kGlyphHeight);

constexpr int kCursorFirstLine = kGlyphHeight - 2;

uint32_t Word(const pc::DacEntry& e) {
  return static_cast<uint32_t>(Expand6(e.red)) << 16 | static_cast<uint32_t>(Expand6(e.green)) << 8 | Expand6(e.blue);
}

}  // namespace

void TextModeWords(const TextView& view, uint32_t* out, size_t pitch, bool aroundCache) {
  std::array<uint32_t, 16> colour{};
  for (size_t i = 0; i < colour.size(); ++i) colour[i] = Word((*view.dac)[i]);
  const bool blinkOn = BlinkingVisibleAt(view.frame);
  const bool cursorOn = CursorVisibleAt(view.frame);
  const bool streamed = aroundCache && AroundCacheFits(out, pitch);
  static_assert(kGlyphWidth == 8);
  struct Cell {
    const uint8_t* glyph;
    uint32_t fore, back;
  };
  std::array<Cell, pc::kTextColumns> cells{};
  // A whole pixel row at a time, so that stores around the cache fill whole lines.
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      const uint8_t* cell = view.cells + 2 * (row * pc::kTextColumns + column);
      const uint8_t attribute = cell[1];
      const uint32_t back = colour[(attribute >> 4) & 0x07];
      const bool hidden = (attribute & 0x80) != 0 && !blinkOn;
      cells[static_cast<size_t>(column)] = {kTextFont.data() + cell[0] * kGlyphHeight,
                                            hidden ? back : colour[attribute & 0x0F], back};
    }
    const bool cursorInRow = cursorOn && row == view.cursorRow;
    for (int line = 0; line < kGlyphHeight; ++line) {
      uint32_t* p = out + static_cast<size_t>(row * kGlyphHeight + line) * pitch;
      for (int column = 0; column < pc::kTextColumns; ++column, p += kGlyphWidth) {
        const Cell& c = cells[static_cast<size_t>(column)];
        uint8_t bits = c.glyph[line];
        uint32_t ink = c.fore;
        if (cursorInRow && column == view.cursorColumn && line >= kCursorFirstLine) {
          // The cursor shows even over a hidden blinking character.
          bits = 0xFF;
          ink = colour[view.cells[2 * (row * pc::kTextColumns + column) + 1] & 0x0F];
        }
        uint32_t w[kGlyphWidth];
        for (int x = 0; x < kGlyphWidth; ++x) w[x] = (bits & (0x80 >> x)) ? ink : c.back;
        if (streamed) {
          StoreFourAroundCache(p, w[0], w[1], w[2], w[3]);
          StoreFourAroundCache(p + 4, w[4], w[5], w[6], w[7]);
        } else {
          for (int x = 0; x < kGlyphWidth; ++x) p[x] = w[x];
        }
      }
    }
  }
  if (streamed) EndStoresAroundCache();
}

void TextModeWords(const TextView& view, std::vector<uint32_t>& out) {
  out.resize(static_cast<size_t>(kTextPictureWidth) * kTextPictureHeight);
  TextModeWords(view, out.data(), kTextPictureWidth);
}

std::vector<uint8_t> TextModePicture(const TextView& view) {
  std::vector<uint32_t> words;
  TextModeWords(view, words);
  std::vector<uint8_t> rgb(words.size() * 3);
  for (size_t i = 0; i < words.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(words[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(words[i]);
  }
  return rgb;
}

}  // namespace host
