#pragma once
// The big bitmap fonts: glyph records built into each program, unpacked once into a table
// of 256 slots, and drawn as the program's own pixel writer would draw them pixel by pixel.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "FrameBuffer.h"

namespace screen {

// Eight pixels of a glyph row: their colours (0 where transparent) and 0xFF under each
// drawn one, so that a writer covers eight buffer bytes in one step.
struct GlyphWord {
  uint64_t colours = 0;
  uint64_t drawn = 0;
};

struct Glyph {
  uint8_t width = 0;
  uint8_t height = 0;
  bool loaded = false;
  uint8_t* pixels = nullptr;  // width * height bytes, row by row; 0 is transparent
  // The same pixels as height rows of (width + 7) / 8 words, made by UnpackFont for the
  // writers' quick path; a glyph set up otherwise has none and is drawn from its pixels.
  const GlyphWord* words = nullptr;
};

using GlyphTable = std::array<Glyph, 256>;

// The running program's font: every program has exactly one.
extern GlyphTable glyphTable;

// Each record of a FontBlock: code, width, height, then width * height pixels.
inline constexpr size_t kGlyphHeaderBytes = 3;

// Empties the table and fills it from the block's records, a later record of a code
// replacing an earlier one; then gives a missing space the size of "A". The pixels come
// from the run time's heap, and a heap that runs out ends the program as the run time
// does. Returns false, keeping only the records before it, when a record runs past the end
// of the block; the built-in blocks never do.
bool UnpackFont(std::span<const uint8_t> block);

// Text drawing takes at most this many characters, the longest string the programs keep.
inline constexpr size_t kMaxTextLength = 255;

namespace intro_a {
// Mode 0: the glyph's own colours; mode 1: its shape in colour 254; others draw nothing.
void DrawGlyph(int16_t x, int16_t y, uint8_t code, FrameBuffer& buffer, int16_t mode);
// Each glyph pixel as an (f+1) x (f+1) block every f pixels, through FillRect, so blocks
// with an end off the sides are dropped whole.
void DrawGlyphZoomed(int16_t x, int16_t y, uint8_t code, uint8_t f, FrameBuffer& buffer);
// Characters 32..122; the pen moves zoom * zoom + 6 for each of them.
void DrawText(int16_t x, int16_t y, std::string_view text, uint8_t zoom, FrameBuffer& buffer);
}  // namespace intro_a

namespace intro_b {
// Mode 0: the glyph's own colours; mode 1: its shape in colour 190; others draw nothing.
void DrawGlyph(int16_t x, int16_t y, uint8_t code, FrameBuffer& buffer, int16_t mode);
// Characters 32..93 at a pitch of 10; with shadow 1 each glyph's shape goes first, one
// pixel right of and below it.
void DrawText(int16_t x, int16_t y, std::string_view text, uint8_t shadow, FrameBuffer& buffer);
}  // namespace intro_b

namespace intro_c {
// Mode 0: the glyph's own colours; mode 1: colour 0 one pixel right of and below each
// glyph pixel; mode 16: 255 as 43, 253 as 15, 252 as 0, other values left out.
void DrawGlyph(int16_t x, int16_t y, uint8_t code, FrameBuffer& buffer, int16_t mode);
// Characters 32..93; the 16-bit pen moves spacing + 1 for each, wrapping, so a spacing of
// -S - 2 walks S + 1 columns to the left. Mode 5 draws the text back to front in its own
// colours, starting 7 * length + 21 columns right of the pen.
void DrawText(int16_t x, int16_t y, std::string_view text, uint8_t mode, FrameBuffer& buffer, uint16_t spacing);
}  // namespace intro_c

}  // namespace screen
