#pragma once
// The mixer's arithmetic written out from its definition, apart from the library's own
// tables and helpers, as the expectation of the mixer tests.
#include <algorithm>
#include <cstdint>

namespace mixref {

// The sample step per output sample in 1/1024 sample: (5727274 div rate) x 64 div period,
// at most 65535; 0 for the periods below 11.
inline uint16_t Step(uint16_t period, uint16_t mixRate10) {
  if (period < 11) return 0;
  const uint32_t c = 5727274u / mixRate10;
  return static_cast<uint16_t>(std::min<uint32_t>(c * 64 / period, 65535));
}

// A channel's volume row for one tick.
inline int Row(int volume, int enableMask, int master) { return ((master & enableMask) * volume) / 256; }

// The largest k with 2^k <= n.
inline int Shift(int n) {
  int k = 0;
  while ((2 << k) <= n) ++k;
  return k;
}

// The contribution of one signed sample byte s at row v among n channels: divided by n,
// or scaled by (256 x 2^k) div n.
inline int Entry(int v, int s, bool scaled, int n) {
  const int u = ((s * v) >> 6) + 128;
  if (!scaled) return u / n;
  return u * ((256 << Shift(n)) / n) / 256;
}

}  // namespace mixref
