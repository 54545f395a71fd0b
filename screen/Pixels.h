#pragma once
// Pixel and run writers. The three programs clip differently, so each has its own.
#include <cstdint>
#include <vector>

#include "FrameBuffer.h"

namespace screen {

// Adds `increment` to columns x1..x2 of row y, so that overlapping fills climb the palette;
// the whole run is dropped when an end or the row is off-screen.
void AddSpan(int16_t x1, int16_t x2, int16_t y, uint8_t increment, FrameBuffer& buffer);
// AddSpan of lefts[k]..rights[k] on row y + k, for each 0 <= k < count; returns the box of
// the runs it added.
Box AddSpans(const int16_t* lefts, const int16_t* rights, int count, int16_t y, uint8_t increment, FrameBuffer& buffer);

// A run of bytes in a buffer: `length` >= 1 of them from `offset` on, within one row.
struct Run {
  uint16_t offset;
  uint16_t length;
};
// The runs AddSpans would add, appended to `runs` in its order; returns their box.
Box SpanRuns(const int16_t* lefts, const int16_t* rights, int count, int16_t y, std::vector<Run>& runs);

// What a set of runs adds, as the sixteen-byte blocks of the buffer it changes and the
// sixteen values it adds to each: added again and again, it takes one step a block
// however many runs cover the block.
struct BlockSum {
  std::vector<uint16_t> offsets;  // each block's first byte, a multiple of 16
  std::vector<uint8_t> adds;      // sixteen a block
};
// `increment` on each byte of each run, all of which lie in `box`, summed into blocks.
BlockSum SumRuns(const std::vector<Run>& runs, uint8_t increment, const Box& box);
void AddBlocks(const BlockSum& sum, FrameBuffer& buffer);

// The bytes of `layer` that are not 0 written over the buffer's, in the rows of `box` and
// there in the sixteen-byte blocks that hold its columns.
void CoverWith(const FrameBuffer& layer, const Box& box, FrameBuffer& buffer);

namespace intro_a {
// No test at all: callers keep 0 <= x <= 319 and 0 <= y <= 199.
void PutPixel(int16_t x, int16_t y, uint8_t colour, FrameBuffer& buffer);
// Columns x1..x2 of row y; the whole run is dropped when an end or the row is off-screen
// or the colour is 0.
void DrawSpan(int16_t x1, int16_t x2, int16_t y, uint8_t colour, FrameBuffer& buffer);
void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, FrameBuffer& buffer);
}  // namespace intro_a

namespace intro_b {
// Points outside 0..319 x 0..199 are ignored.
void PutPixel(int16_t x, int16_t y, uint8_t colour, FrameBuffer& buffer);
}  // namespace intro_b

namespace intro_c {
// Run before accepted pixels are written, with how many: a glyph's pixels ask for all of
// theirs at once. intro_c points it at the player's poll, once for each pixel, so that the
// music is fed while it draws.
extern void (*pixelPoll)(int pixels);
// Points outside 1..319 x 1..199 are ignored: row 0 and column 0 are never written.
void PutPixel(int16_t x, int16_t y, uint8_t colour, FrameBuffer& buffer);
}  // namespace intro_c

}  // namespace screen
