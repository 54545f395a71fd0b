#include <cmath>

#include "intro_b/Show.h"

namespace intro_b {

void RotoZoom(const screen::FrameBuffer& source, screen::FrameBuffer& destination, double zoom, double angle) {
  // 16.16 steps per destination pixel, worked out in this order so that the rounding is
  // the same on every machine; lround takes halves away from zero.
  const auto s = static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::sin(angle) * 65536.0 * zoom)));
  const auto c = static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::cos(angle) * 65536.0 * zoom)));
  constexpr uint32_t kOne = 65536;
  // Unsigned, so that the sums wrap as 32-bit registers do and a position left of or above
  // the picture reads as a huge column or row.
  uint32_t rowU = 100 * kOne - 160 * (c + s);
  uint32_t rowV = 100 * kOne - 160 * (c - s);
  uint8_t* out = destination.pixels;
  for (int i = 0; i < screen::kHeight; ++i) {
    uint32_t u = rowU + 60 * kOne;
    uint32_t v = rowV + 60 * kOne;
    for (int j = 0; j < screen::kWidth; ++j) {
      const uint32_t x = u >> 16, y = v >> 16;
      *out++ = x < screen::kWidth && y < screen::kHeight ? source.pixels[kRowStart[y] + x] : 0;
      u += c;
      v -= s;
    }
    rowU += s;
    rowV += c;
  }
}

}  // namespace intro_b
