#include "Pixels.h"

#include <cstring>

namespace screen {

void AddSpan(int16_t x1, int16_t x2, int16_t y, uint8_t increment, screen::FrameBuffer& buffer) {
  if (y < 0 || y >= screen::kHeight || x1 < 0 || x1 >= screen::kWidth || x2 < 0 || x2 >= screen::kWidth) return;
  uint8_t* row = buffer.pixels + screen::kWidth * y;
  int x = x1;
  // Eight bytes a step: the low seven bits of each add without carrying into the next
  // byte, and the top bit is their sum's top bit crossed with both tops.
  constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t add = 0x0101010101010101ULL * increment;
  for (; x + 8 <= x2 + 1; x += 8) {
    uint64_t v = 0;
    std::memcpy(&v, row + x, 8);
    v = ((v & kLow) + (add & kLow)) ^ ((v ^ add) & ~kLow);
    std::memcpy(row + x, &v, 8);
  }
  if (x > x2) return;
  if (kWidth * y + x + 8 <= kFrameBytes) {
    // The last few bytes in a whole word too, adding 0 to the bytes past the span.
    uint64_t v = 0;
    const uint64_t part = add & ((uint64_t{1} << (8 * (x2 + 1 - x))) - 1);
    std::memcpy(&v, row + x, 8);
    v = ((v & kLow) + (part & kLow)) ^ ((v ^ part) & ~kLow);
    std::memcpy(row + x, &v, 8);
    return;
  }
  for (; x <= x2; ++x) row[x] = static_cast<uint8_t>(row[x] + increment);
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

void (*pixelPoll)() = nullptr;

void PutPixel(int16_t x, int16_t y, uint8_t colour, FrameBuffer& buffer) {
  if (x < 1 || x >= kWidth || y < 1 || y >= kHeight) return;
  if (pixelPoll != nullptr) pixelPoll();
  buffer.pixels[kWidth * y + x] = colour;
}

}  // namespace intro_c

}  // namespace screen
