#include "Font.h"

#include <algorithm>
#include <cstring>

#include "Pixels.h"
#include "pc/Runtime.h"

namespace screen {

GlyphTable glyphTable{};

namespace {

constexpr uint8_t kSpace = 32;
constexpr uint8_t kLetterA = 65;

uint8_t* HeapBytes(size_t bytes) {
  void* p = pc::GetMem(bytes);
  if (p == nullptr) pc::RunError(pc::kRunErrorHeapOverflow, "Heap overflow: no room for the font's glyphs");
  return static_cast<uint8_t*>(p);
}

// The pen and the glyph coordinates are 16-bit values that wrap, as the drawing code's
// integers do.
int16_t Add16(int a, int b) { return static_cast<int16_t>(static_cast<uint16_t>(a + b)); }

std::string_view Clip(std::string_view text) { return text.substr(0, std::min(text.size(), kMaxTextLength)); }

// Column by column, each column top to bottom; `put` gets the glyph pixel and its place.
template <typename Put>
void ForEachPixel(int16_t x, int16_t y, uint8_t code, Put put) {
  const Glyph& g = glyphTable[code];
  if (g.pixels == nullptr) return;
  for (int i = 0; i < g.width; ++i) {
    for (int j = 0; j < g.height; ++j) {
      const uint8_t p = g.pixels[j * g.width + i];
      if (p != 0) put(p, Add16(x, i), Add16(y, j));
    }
  }
}

}  // namespace

bool UnpackFont(std::span<const uint8_t> block) {
  glyphTable = GlyphTable{};
  bool wellFormed = true;
  size_t at = 0;
  while (at < block.size()) {
    if (block.size() - at < kGlyphHeaderBytes) {
      wellFormed = false;
      break;
    }
    const uint8_t code = block[at];
    const uint8_t w = block[at + 1];
    const uint8_t h = block[at + 2];
    const size_t bytes = static_cast<size_t>(w) * h;
    if (block.size() - at - kGlyphHeaderBytes < bytes) {
      wellFormed = false;
      break;
    }
    Glyph& g = glyphTable[code];
    g.pixels = HeapBytes(bytes);
    if (bytes > 0) std::memcpy(g.pixels, block.data() + at + kGlyphHeaderBytes, bytes);
    g.width = w;
    g.height = h;
    g.loaded = true;
    at += kGlyphHeaderBytes + bytes;
  }
  Glyph& space = glyphTable[kSpace];
  if (!space.loaded) {
    const Glyph& a = glyphTable[kLetterA];
    const size_t bytes = static_cast<size_t>(a.width) * a.height;
    space.pixels = HeapBytes(bytes);
    if (bytes > 0) std::memset(space.pixels, 0, bytes);
    space.width = a.width;
    space.height = a.height;
    space.loaded = true;
  }
  return wellFormed;
}

namespace intro_a {

void DrawGlyph(int16_t x, int16_t y, uint8_t code, FrameBuffer& buffer, int16_t mode) {
  if (mode != 0 && mode != 1) return;
  ForEachPixel(x, y, code, [&](uint8_t p, int16_t px, int16_t py) { PutPixel(px, py, mode == 0 ? p : 254, buffer); });
}

void DrawGlyphZoomed(int16_t x, int16_t y, uint8_t code, uint8_t f, FrameBuffer& buffer) {
  const Glyph& g = glyphTable[code];
  if (!g.loaded) return;
  for (int r = 0; r < g.height; ++r) {
    for (int c = 0; c < g.width; ++c) {
      const int16_t x1 = Add16(x, f * c);
      const int16_t y1 = Add16(y, f * r);
      FillRect(x1, y1, Add16(x1, f), Add16(y1, f), g.pixels[r * g.width + c], buffer);
    }
  }
}

void DrawText(int16_t x, int16_t y, std::string_view text, uint8_t zoom, FrameBuffer& buffer) {
  int16_t pen = x;
  const int advance = zoom * zoom + 6;
  for (const char ch : Clip(text)) {
    const auto code = static_cast<uint8_t>(ch);
    if (code < 32 || code > 122) continue;
    if (code != kSpace) {
      if (zoom > 0) DrawGlyphZoomed(pen, y, code, zoom, buffer);
      else DrawGlyph(pen, y, code, buffer, 0);
    }
    pen = Add16(pen, advance);
  }
}

}  // namespace intro_a

namespace intro_b {

void DrawGlyph(int16_t x, int16_t y, uint8_t code, FrameBuffer& buffer, int16_t mode) {
  if (mode != 0 && mode != 1) return;
  ForEachPixel(x, y, code, [&](uint8_t p, int16_t px, int16_t py) { PutPixel(px, py, mode == 0 ? p : 190, buffer); });
}

void DrawText(int16_t x, int16_t y, std::string_view text, uint8_t shadow, FrameBuffer& buffer) {
  int16_t pen = x;
  for (const char ch : Clip(text)) {
    const auto code = static_cast<uint8_t>(ch);
    if (code < 32 || code > 93) continue;
    if (code != kSpace) {
      if (shadow == 1) DrawGlyph(Add16(pen, 1), Add16(y, 1), code, buffer, 1);
      DrawGlyph(pen, y, code, buffer, 0);
    }
    pen = Add16(pen, 10);
  }
}

}  // namespace intro_b

namespace intro_c {

void DrawGlyph(int16_t x, int16_t y, uint8_t code, FrameBuffer& buffer, int16_t mode) {
  switch (mode) {
    case 0: ForEachPixel(x, y, code, [&](uint8_t p, int16_t px, int16_t py) { PutPixel(px, py, p, buffer); }); break;
    case 1:
      ForEachPixel(x, y, code,
                   [&](uint8_t, int16_t px, int16_t py) { PutPixel(Add16(px, 1), Add16(py, 1), 0, buffer); });
      break;
    case 16:
      ForEachPixel(x, y, code, [&](uint8_t p, int16_t px, int16_t py) {
        if (p == 255) PutPixel(px, py, 43, buffer);
        else if (p == 253) PutPixel(px, py, 15, buffer);
        else if (p == 252) PutPixel(px, py, 0, buffer);
      });
      break;
    default: break;
  }
}

void DrawText(int16_t x, int16_t y, std::string_view text, uint8_t mode, FrameBuffer& buffer, uint16_t spacing) {
  const std::string_view s = Clip(text);
  const int step = spacing + 1;
  int16_t pen = x;
  if (mode == 5) {
    const int offset = 7 * static_cast<int>(s.size()) + 21;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
      const auto code = static_cast<uint8_t>(*it);
      if (code < 32 || code > 93) continue;
      if (code != kSpace) DrawGlyph(Add16(pen, offset), y, code, buffer, 0);
      pen = Add16(pen, step);
    }
    return;
  }
  for (const char ch : s) {
    const auto code = static_cast<uint8_t>(ch);
    if (code < 32 || code > 93) continue;
    if (code != kSpace) DrawGlyph(pen, y, code, buffer, mode);
    pen = Add16(pen, step);
  }
}

}  // namespace intro_c

}  // namespace screen
