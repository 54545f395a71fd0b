#include "Pixels.h"

#include <cstring>

namespace screen {

void AddSpan(int16_t x1, int16_t x2, int16_t y, uint8_t increment, screen::FrameBuffer& buffer) {
  if (y < 0 || y >= screen::kHeight || x1 < 0 || x1 >= screen::kWidth || x2 < 0 || x2 >= screen::kWidth) return;
  uint8_t* row = buffer.pixels + screen::kWidth * y;
  for (int x = x1; x <= x2; ++x) row[x] = static_cast<uint8_t>(row[x] + increment);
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
