#pragma once
// Stores that go around the processor's cache, for a picture that another process reads
// next (the X server, from shared memory): a plain store would first fetch each line of
// it back from that reader's cache. Plain stores where the processor has none.
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

// Whether rows at `at`, `pitch` words apart, take such stores of four words.
inline bool AroundCacheFits(const uint32_t* at, size_t pitch) {
#if defined(__SSE2__)
  return reinterpret_cast<uintptr_t>(at) % 16 == 0 && pitch % 4 == 0;
#else
  (void)at;
  (void)pitch;
  return false;
#endif
}

// Four words at `at`, which AroundCacheFits.
inline void StoreFourAroundCache(uint32_t* at, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
#if defined(__SSE2__)
  _mm_stream_si128(reinterpret_cast<__m128i*>(at),
                   _mm_setr_epi32(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(d)));
#else
  at[0] = a;
  at[1] = b;
  at[2] = c;
  at[3] = d;
#endif
}

// Copies `bytes` (a multiple of 16) to `to`, 16-byte aligned, from anywhere, with such
// stores: for a buffer another thread reads next, whose cache holds its lines.
inline void CopyAroundCache(void* to, const void* from, size_t bytes) {
#if defined(__SSE2__)
  auto* out = static_cast<__m128i*>(to);
  const auto* in = static_cast<const __m128i*>(from);
  for (size_t i = 0; i < bytes / 16; ++i) _mm_stream_si128(out + i, _mm_loadu_si128(in + i));
#else
  auto* out = static_cast<uint8_t*>(to);
  const auto* in = static_cast<const uint8_t*>(from);
  for (size_t i = 0; i < bytes; ++i) out[i] = in[i];
#endif
}

// After the last such store: they are all done before the reader is told of them.
inline void EndStoresAroundCache() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace host
