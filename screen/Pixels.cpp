#include "Pixels.h"

#include <array>
#include <cstring>

#include "Lanes.h"

namespace screen {

namespace {

static_assert(kWidth % kLaneCount == 0);

// Two blocks' masks: 32 bytes of this from 32 - lo on are 0xFF from byte lo on; from
// 63 - hi on, up to byte hi.
constexpr std::array<uint8_t, 6 * kLaneCount> kWindow = [] {
  std::array<uint8_t, 6 * kLaneCount> masks{};
  for (int i = 2 * kLaneCount; i < 4 * kLaneCount; ++i) masks[i] = 0xFF;
  return masks;
}();

void AddLanes(uint8_t* at, Lanes add) { StoreLanes(at, LoadLanes(at) + add); }

bool SpanOnScreen(int x1, int x2, int16_t y) {
  return y >= 0 && y < kHeight && x1 >= 0 && x1 < kWidth && x2 >= 0 && x2 < kWidth && x1 <= x2;
}

// Sixteen bytes a step, on the row's own sixteen-byte blocks, whose lanes outside the span
// add 0: the spans of one row, which overlap, then read back whole the blocks the last one
// wrote. A run within two blocks, as most are, takes the same steps whatever its length,
// with no branch to guess: one that ends in its first block adds nothing to it a second
// time rather than touch the next.
[[gnu::always_inline]] inline void AddRun(uint8_t* row, int x1, int x2, Lanes add) {
  uint8_t* const at = row + (x1 & -kLaneCount);
  const int lo = x1 & (kLaneCount - 1), hi = x2 - (x1 & -kLaneCount);  // from the block's start
  const uint8_t* const fromLo = kWindow.data() + 2 * kLaneCount - lo;
  if (hi < 2 * kLaneCount) {
    const uint8_t* const toHi = kWindow.data() + 4 * kLaneCount - 1 - hi;
    AddLanes(at, add & LoadLanes(fromLo) & LoadLanes(toHi));
    AddLanes(at + (hi & kLaneCount), add & LoadLanes(fromLo + kLaneCount) & LoadLanes(toHi + kLaneCount));
    return;
  }
  uint8_t* const last = row + (x2 & -kLaneCount);
  AddLanes(at, add & LoadLanes(fromLo));
  for (uint8_t* p = at + kLaneCount; p != last; p += kLaneCount) AddLanes(p, add);
  AddLanes(last, add & LoadLanes(kWindow.data() + 4 * kLaneCount - 1 - (x2 & (kLaneCount - 1))));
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
