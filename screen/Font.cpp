#include "Font.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Lanes.h"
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

// Row by row over the glyph pixels that land in [xLow, xHigh) x [yLow, yHigh), the box
// clipped once; `row` gets each row's first pixel inside, its offset in the buffer and
// the count. Whole numbers stand in for the wrapping coordinates: a pen of at most 32767
// and a glyph of at most 255 columns put a wrapped pixel at -32768 or beyond, which no
// box reaches.
template <typename Row>
void ForEachRowIn(int x, int y, const Glyph& g, int xLow, int xHigh, int yLow, int yHigh, Row row) {
  const int i0 = std::max(0, xLow - x), i1 = std::min<int>(g.width, xHigh - x);
  const int j0 = std::max(0, yLow - y), j1 = std::min<int>(g.height, yHigh - y);
  if (i0 >= i1) return;
  for (int j = j0; j < j1; ++j) row(g.pixels + j * g.width + i0, kWidth * (y + j) + x + i0, i1 - i0);
}

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kOnes = 0x0101010101010101ULL;

// The top bit of each byte of v that is not 0.
constexpr uint64_t NonZeroBytes(uint64_t v) { return (((v & kLow7) + kLow7) | v) & ~kLow7; }

// The low k bytes of a word, 0 <= k < 8.
constexpr uint64_t LowBytes(int k) { return (uint64_t{1} << (8 * k)) - 1; }

// Writes the n pixels' non-zero ones over `to`, eight a step: in their own colours, or all
// in `colour` when it is not 0. A last step of fewer than eight reads and writes a whole
// word too, its other bytes left as they are, where the glyph's pixels and the buffer go on
// to `fromEnd` and `toEnd`.
[[gnu::always_inline]] inline void CoverRow(const uint8_t* from, uint8_t* to, int n, uint8_t colour,
                                            const uint8_t* fromEnd, const uint8_t* toEnd) {
  int i = 0;
  const uint64_t ink = kOnes * colour;
  const auto cover = [&](uint64_t keep) {
    uint64_t s = 0, d = 0;
    std::memcpy(&s, from + i, 8);
    std::memcpy(&d, to + i, 8);
    const uint64_t drawn = (NonZeroBytes(s) >> 7) * 0xFF & keep;
    d = (d & ~drawn) | ((colour != 0 ? ink : s) & drawn);
    std::memcpy(to + i, &d, 8);
  };
  for (; i + 8 <= n; i += 8) cover(~uint64_t{0});
  if (i == n) return;
  if (fromEnd - (from + i) >= 8 && toEnd - (to + i) >= 8) {
    cover(LowBytes(n - i));
    return;
  }
  for (; i < n; ++i) {
    const uint8_t p = from[i];
    to[i] = p == 0 ? to[i] : colour != 0 ? colour : p;
  }
}

// The words of every unpacked glyph, kept in the host's memory: the run time's heap holds
// only what the programs themselves would have put there.
std::array<std::vector<GlyphWord>, 256> glyphWords;
// And how many pixels each of them draws, for the polls that go before a glyph's pixels.
std::array<int, 256> drawnCounts;

int WordsPerRow(const Glyph& g) { return (g.width + 7) / 8; }

void MakeWords(uint8_t code) {
  Glyph& g = glyphTable[code];
  const int perRow = WordsPerRow(g);
  std::vector<GlyphWord>& words = glyphWords[code];
  words.assign(static_cast<size_t>(perRow) * g.height, GlyphWord{});
  int drawn = 0;
  for (int j = 0; j < g.height; ++j) {
    for (int i = 0; i < g.width; ++i) {
      const uint8_t p = g.pixels[j * g.width + i];
      GlyphWord& w = words[static_cast<size_t>(j * perRow + i / 8)];
      const int shift = 8 * (i % 8);
      w.colours |= uint64_t{p} << shift;
      if (p != 0) w.drawn |= uint64_t{0xFF} << shift;
      drawn += p != 0;
    }
  }
  g.words = words.empty() ? nullptr : words.data();
  drawnCounts[code] = drawn;
}

// Whether the glyph's words, with its top left pixel at `start` in the buffer and its rows
// a buffer row apart, all land inside the buffer, each row's last word whole.
bool WordsFit(const Glyph& g, int start) {
  return g.words != nullptr && start >= 0 && start + kWidth * (g.height - 1) + 8 * WordsPerRow(g) <= kFrameBytes;
}

// The quick path, where WordsFit: each word covers eight buffer bytes, in the glyph's own
// colours or all in `colour` when it is not 0; a last word's bytes past the glyph's width
// are written back as they were.
void CoverWords(const Glyph& g, uint8_t* to, uint8_t colour) {
  // Locals, since every byte stored might be the glyph's own fields as far as the compiler
  // knows.
  const int perRow = WordsPerRow(g), height = g.height;
  const GlyphWord* w = g.words;
  const auto rows = [&](auto ink) {
    const auto cover = [&](uint8_t* at, const GlyphWord& word) {
      uint64_t d = 0;
      std::memcpy(&d, at, 8);
      d = (d & ~word.drawn) | (ink(word) & word.drawn);
      std::memcpy(at, &d, 8);
    };
    if (perRow == 1) {
      // Narrow glyphs, as intro_a's are, without a loop over a row's one word.
      for (int j = 0; j < height; ++j, to += kWidth, ++w) cover(to, *w);
      return;
    }
    for (int j = 0; j < height; ++j, to += kWidth) {
      for (int k = 0; k < perRow; ++k, ++w) cover(to + 8 * k, *w);
    }
  };
  if (colour == 0) rows([](const GlyphWord& word) { return word.colours; });
  else rows([ink = kOnes * colour](const GlyphWord&) { return ink; });
}

// How many of the n pixels are not 0.
int CountRow(const uint8_t* from, int n) {
  int count = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t s = 0;
    std::memcpy(&s, from + i, 8);
    count += static_cast<int>(((NonZeroBytes(s) >> 7) * kOnes) >> 56);  // the bytes' bits summed
  }
  for (; i < n; ++i) count += from[i] != 0;
  return count;
}

}  // namespace

bool UnpackFont(std::span<const uint8_t> block) {
  glyphTable = GlyphTable{};
  for (std::vector<GlyphWord>& words : glyphWords) words.clear();
  drawnCounts.fill(0);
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
  for (int code = 0; code < 256; ++code) {
    if (glyphTable[code].loaded) MakeWords(static_cast<uint8_t>(code));
  }
  return wellFormed;
}

namespace intro_a {

void DrawGlyph(int16_t x, int16_t y, uint8_t code, FrameBuffer& buffer, int16_t mode) {
  if (mode != 0 && mode != 1) return;
  const Glyph& g = glyphTable[code];
  if (g.pixels == nullptr) return;
  if (x + g.width > 32768 || y + g.height > 32768) {
    // Coordinates that wrap put pixels in other rows than their own.
    ForEachPixel(x, y, code, [&](uint8_t p, int16_t px, int16_t py) { PutPixel(px, py, mode == 0 ? p : 254, buffer); });
    return;
  }
  // A pixel off the row's ends goes on in the neighbouring row, as PutPixel's does, so the
  // clip is on the offset within the buffer, row by row.
  const uint8_t colour = mode == 0 ? 0 : 254;
  if (WordsFit(g, kWidth * y + x)) {
    CoverWords(g, buffer.pixels + (kWidth * y + x), colour);
    return;
  }
  const uint8_t* end = g.pixels + g.width * g.height;
  const uint8_t* bufferEnd = buffer.pixels + kFrameBytes;
  for (int j = 0; j < g.height; ++j) {
    const int start = kWidth * (y + j) + x;
    const int i0 = std::max(0, -start), i1 = std::min<int>(g.width, kFrameBytes - start);
    if (i0 < i1) CoverRow(g.pixels + j * g.width + i0, buffer.pixels + (start + i0), i1 - i0, colour, end, bufferEnd);
  }
}

void DrawGlyphZoomed(int16_t x, int16_t y, uint8_t code, uint8_t f, FrameBuffer& buffer) {
  const Glyph& g = glyphTable[code];
  if (!g.loaded) return;
  std::array<int16_t, 256> left;  // a block's first column, or -1 when its span is dropped
  for (int c = 0; c < g.width; ++c) {
    const int16_t x1 = Add16(x, f * c);
    const int16_t x2 = Add16(x1, f);
    left[c] = x1 >= 0 && x2 < kWidth && x1 <= x2 ? x1 : int16_t{-1};
  }
  const size_t span = static_cast<size_t>(f) + 1;
  // Every row of a glyph row's band gets the same spans: FillRect's blocks go left to right
  // once into a row of their own, where the right one of two that overlap by a column wins,
  // and each row of the band takes that row's drawn bytes sixteen at a time.
  uint8_t pattern[kWidth], drawn[kWidth];
  for (int r = 0; r < g.height; ++r) {
    const int16_t y1 = Add16(y, f * r);
    const int16_t y2 = Add16(y1, f);
    const int top = std::max<int>(y1, 0), bottom = std::min<int>(y2, kHeight - 1);
    if (top > bottom) continue;
    const uint8_t* colours = g.pixels + r * g.width;
    int lo = kWidth, hi = -1;
    for (int c = 0; c < g.width; ++c) {
      if (colours[c] == 0 || left[c] < 0) continue;
      lo = std::min<int>(lo, left[c]);
      hi = std::max<int>(hi, left[c] + f);
    }
    if (hi < 0) continue;
    // The row's own blocks of sixteen that hold the spans; kWidth is a whole number of them.
    const int first = lo & -kLaneCount, end = (hi & -kLaneCount) + kLaneCount;
    std::memset(pattern + first, 0, static_cast<size_t>(end - first));
    std::memset(drawn + first, 0, static_cast<size_t>(end - first));
    for (int c = 0; c < g.width; ++c) {
      if (colours[c] == 0 || left[c] < 0) continue;
      std::memset(pattern + left[c], colours[c], span);
      std::memset(drawn + left[c], 0xFF, span);
    }
    for (int row = top; row <= bottom; ++row) {
      uint8_t* to = buffer.pixels + kWidth * row;
      for (int at = first; at < end; at += kLaneCount) {
        const Lanes keep = LoadLanes(drawn + at);
        StoreLanes(to + at, (LoadLanes(to + at) & ~keep) | (LoadLanes(pattern + at) & keep));
      }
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
  const Glyph& g = glyphTable[code];
  if (g.pixels == nullptr) return;
  const uint8_t colour = mode == 0 ? 0 : 190;
  if (x >= 0 && x + g.width <= kWidth && y >= 0 && y + g.height <= kHeight && WordsFit(g, kWidth * y + x)) {
    CoverWords(g, buffer.pixels + (kWidth * y + x), colour);
    return;
  }
  const uint8_t* end = g.pixels + g.width * g.height;
  ForEachRowIn(x, y, g, 0, kWidth, 0, kHeight, [&](const uint8_t* from, int at, int n) {
    CoverRow(from, buffer.pixels + at, n, colour, end, buffer.pixels + kFrameBytes);
  });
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
  const Glyph& g = glyphTable[code];
  if (g.pixels == nullptr) return;
  void (*const poll)(int) = pixelPoll;
  const uint8_t* end = g.pixels + g.width * g.height;
  // Row 0 and column 0 are never written, and every pixel written first polls, as
  // PutPixel does; a row's polls go before its pixels, which nothing in a poll reads.
  const auto cover = [&](uint8_t colour) {
    return [&, colour](const uint8_t* from, int at, int n) {
      if (const int k = CountRow(from, n); poll != nullptr && k > 0) poll(k);
      CoverRow(from, buffer.pixels + at, n, colour, end, buffer.pixels + kFrameBytes);
    };
  };
  switch (mode) {
    case 0:
      if (x >= 1 && x + g.width <= kWidth && y >= 1 && y + g.height <= kHeight && WordsFit(g, kWidth * y + x)) {
        // The whole glyph at once: its polls, then its pixels.
        if (const int k = drawnCounts[code]; poll != nullptr && k > 0) poll(k);
        CoverWords(g, buffer.pixels + (kWidth * y + x), 0);
        break;
      }
      ForEachRowIn(x, y, g, 1, kWidth, 1, kHeight, cover(0));
      break;
    case 1:
      // The shadow one pixel right of and below, in colour 0: x + 1 may be 32768, whose
      // wrapped pixels are as far off as any.
      ForEachRowIn(x + 1, y + 1, g, 1, kWidth, 1, kHeight, [&](const uint8_t* from, int at, int n) {
        for (int i = 0; i < n; ++i) {
          if (from[i] == 0) continue;
          if (poll != nullptr) poll(1);
          buffer.pixels[at + i] = 0;
        }
      });
      break;
    case 16:
      ForEachRowIn(x, y, g, 1, kWidth, 1, kHeight, [&](const uint8_t* from, int at, int n) {
        for (int i = 0; i < n; ++i) {
          const uint8_t p = from[i];
          if (p != 255 && p != 253 && p != 252) continue;
          if (poll != nullptr) poll(1);
          buffer.pixels[at + i] = p == 255 ? 43 : p == 253 ? 15 : 0;
        }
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
