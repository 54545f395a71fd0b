#include "TextModePicture.h"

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

void TextModeWords(const TextView& view, std::vector<uint32_t>& out) {
  out.resize(static_cast<size_t>(kTextPictureWidth) * kTextPictureHeight);
  std::array<uint32_t, 16> colour{};
  for (size_t i = 0; i < colour.size(); ++i) colour[i] = Word((*view.dac)[i]);
  const bool blinkOn = BlinkingVisibleAt(view.frame);
  const bool cursorOn = CursorVisibleAt(view.frame);
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      const uint8_t* cell = view.cells + 2 * (row * pc::kTextColumns + column);
      const uint8_t attribute = cell[1];
      const uint32_t back = colour[(attribute >> 4) & 0x07];
      const bool hidden = (attribute & 0x80) != 0 && !blinkOn;
      const uint32_t fore = hidden ? back : colour[attribute & 0x0F];
      const bool cursorHere = cursorOn && row == view.cursorRow && column == view.cursorColumn;
      const uint8_t* glyph = kTextFont.data() + cell[0] * kGlyphHeight;
      for (int line = 0; line < kGlyphHeight; ++line) {
        const uint8_t bits = cursorHere && line >= kCursorFirstLine ? 0xFF : glyph[line];
        // The cursor shows even over a hidden blinking character.
        const uint32_t ink = cursorHere && line >= kCursorFirstLine ? colour[attribute & 0x0F] : fore;
        uint32_t* p = out.data() + static_cast<size_t>(row * kGlyphHeight + line) * kTextPictureWidth +
                      static_cast<size_t>(column * kGlyphWidth);
        for (int x = 0; x < kGlyphWidth; ++x) p[x] = (bits & (0x80 >> x)) ? ink : back;
      }
    }
  }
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
