#include "Pixels.h"

#include <array>
#include <cstring>

#include "Lanes.h"

namespace screen {

namespace {

static_assert(kWidth % kLaneCount == 0);

// Sixteen bytes of this from 16 - k on keep lanes k and up; from 31 - k on, lanes 0..k.
constexpr std::array<uint8_t, 3 * kLaneCount> kLaneMasks = [] {
  std::array<uint8_t, 3 * kLaneCount> masks{};
  for (int i = kLaneCount; i < 2 * kLaneCount; ++i) masks[i] = 0xFF;
  return masks;
}();

void AddLanes(uint8_t* at, Lanes add) { StoreLanes(at, LoadLanes(at) + add); }

bool SpanOnScreen(int x1, int x2, int16_t y) {
  return y >= 0 && y < kHeight && x1 >= 0 && x1 < kWidth && x2 >= 0 && x2 < kWidth && x1 <= x2;
}

// Sixteen bytes a step, on the row's own sixteen-byte blocks, whose lanes outside the span
// add 0: the spans of one row, which overlap, then read back whole the blocks the last one
// wrote. A run of one or two blocks, as most are, takes the same steps either way: one
// ending in its first block adds nothing to that block a second time.
[[gnu::always_inline]] inline void AddRun(uint8_t* row, int x1, int x2, Lanes add) {
  uint8_t* at = row + (x1 & -kLaneCount);
  const int further = (x2 >> 4) - (x1 >> 4);  // blocks after the first
  const uint8_t* const masks = kLaneMasks.data();
  const uint8_t* const fromX1 = masks + kLaneCount - (x1 & (kLaneCount - 1));
  const uint8_t* const toX2 = masks + 2 * kLaneCount - 1 - (x2 & (kLaneCount - 1));
  const uint8_t* const all = masks + kLaneCount;
  if (further <= 1) {
    AddLanes(at, add & LoadLanes(fromX1) & LoadLanes(further == 0 ? toX2 : all));
    AddLanes(at + kLaneCount * further, add & LoadLanes(further == 0 ? masks : toX2));
    return;
  }
  uint8_t* const last = at + kLaneCount * further;
  AddLanes(at, add & LoadLanes(fromX1));
  for (at += kLaneCount; at != last; at += kLaneCount) AddLanes(at, add);
  AddLanes(last, add & LoadLanes(toX2));
}

}  // namespace

void AddSpan(int16_t x1, int16_t x2, int16_t y, uint8_t increment, FrameBuffer& buffer) {
  if (SpanOnScreen(x1, x2, y)) AddRun(buffer.pixels + kWidth * y, x1, x2, Lanes{} + increment);
}

void AddSpans(const int16_t* lefts, const int16_t* rights, int count, int16_t y, uint8_t increment,
              FrameBuffer& buffer) {
  const Lanes add = Lanes{} + increment;
  for (int k = 0; k < count; ++k) {
    const auto row = static_cast<int16_t>(y + k);
    if (SpanOnScreen(lefts[k], rights[k], row)) AddRun(buffer.pixels + kWidth * row, lefts[k], rights[k], add);
  }
}

namespace intro_a {

void PutPixel(int16_t x, int16_t y, uint8_t colour, FrameBuffer& buffer) {
  // Points off the row wrap into the neighbouring row as on the real buffer; only a write
  // outside the buffer itself is held back.
  const int offset = kWidth * y + x;
  if (offset >= 0 && offset < kFrameBytes) buffer.pixels[offset] = colour;
}

void DrawSpan(int16_t x1, int16_t x2, int16_t y, uint8_t colour, FrameBuffer& buffer) {
  if (colour == 0 || y < 0 || y >= kHeight || x1 < 0 || x1 >= kWidth || x2 < 0 || x2 >= kWidth) return;
  if (x2 < x1) return;
  std::memset(buffer.pixels + kWidth * y + x1, colour, static_cast<size_t>(x2 - x1 + 1));
}

void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, FrameBuffer& buffer) {
  for (int y = y1; y <= y2; ++y) DrawSpan(x1, x2, static_cast<int16_t>(y), colour, buffer);
}

}  // namespace intro_a

namespace intro_b {

void PutPixel(int16_t x, int16_t y, uint8_t colour, FrameBuffer& buffer) {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
  buffer.pixels[kWidth * y + x] = colour;
}

}  // namespace intro_b

namespace intro_c {

void (*pixelPoll)(int pixels) = nullptr;

void PutPixel(int16_t x, int16_t y, uint8_t colour, FrameBuffer& buffer) {
  if (x < 1 || x >= kWidth || y < 1 || y >= kHeight) return;
  if (pixelPoll != nullptr) pixelPoll(1);
  buffer.pixels[kWidth * y + x] = colour;
}

}  // namespace intro_c

}  // namespace screen
