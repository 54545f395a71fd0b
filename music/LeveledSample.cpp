#include "LeveledSample.h"

#include <algorithm>

#include "Channel.h"
#include "Mixer.h"

#if MUSIC_MIXER_VECTORS
#include <tmmintrin.h>
#endif

namespace music::inline MUSIC_BUILD {

namespace {

// Bumped by ForgetLeveledSamples: a record from an older generation holds nothing.
uint32_t generation = 1;

// One channel's kept bytes: those of [lo, hi) are volumeTable[row][block[i]].
struct LeveledSample {
  const uint8_t* block = nullptr;
  uint8_t row = 0;
  uint32_t generation = 0;
  uint32_t lo = 0, hi = 0;
  // Every position a renderer reads lies below 65536: the longest sample and its tail.
  // The vector kernel loads 16 bytes from a position, so 15 more stay readable.
  alignas(64) uint8_t bytes[65536 + 15];
};
LeveledSample leveled[kChannels];

RowRule rowRule = RowRule::kLookedUp;
uint16_t rowFactor = 0;

#if MUSIC_MIXER_VECTORS
// Eight entries of a row, from sample bytes in the high halves of words, as the table's
// builder works them out. Division by n goes as the high half of a product with
// ceil(65536 / n), exact for every dividend below 256 and n below 257; Divide is false for
// n = 1.
template <RowRule R, bool Divide>
__attribute__((target("ssse3"))) __m128i Entries(__m128i widened, __m128i volume, __m128i multiplier) {
  // The signed byte times v, shifted down 6 with its sign.
  const __m128i t = _mm_srai_epi16(_mm_mullo_epi16(_mm_srai_epi16(widened, 8), volume), 6);
  const __m128i silence = _mm_set1_epi16(128);
  if constexpr (R == RowRule::kScaled) {
    return _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(t, silence), multiplier), 8);
  } else if constexpr (R == RowRule::kDivided) {
    const __m128i u = _mm_add_epi16(t, silence);
    return Divide ? _mm_mulhi_epu16(u, multiplier) : u;
  } else {
    return Divide ? _mm_sign_epi16(_mm_mulhi_epu16(_mm_abs_epi16(t), multiplier), t) : t;
  }
}

// The row's entries of 16 sample bytes at a time; returns how many bytes it did (a
// multiple of 16).
template <RowRule R, bool Divide>
__attribute__((target("ssse3"))) uint32_t LevelByRule(uint8_t* out, const uint8_t* in, uint32_t n, int v,
                                                      uint16_t factor) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i volume = _mm_set1_epi16(static_cast<int16_t>(v));
  const uint32_t reciprocal = Divide ? (65536u + factor - 1) / factor : 0;
  const __m128i multiplier =
      _mm_set1_epi16(static_cast<int16_t>(R == RowRule::kScaled ? factor : static_cast<uint16_t>(reciprocal)));
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i low = Entries<R, Divide>(_mm_unpacklo_epi8(zero, s), volume, multiplier);
    const __m128i high = Entries<R, Divide>(_mm_unpackhi_epi8(zero, s), volume, multiplier);
    const __m128i bytes = R == RowRule::kSigned ? _mm_packs_epi16(low, high) : _mm_packus_epi16(low, high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
  }
  return i;
}

uint32_t LevelVectors(uint8_t* out, const uint8_t* in, uint32_t n, int v) {
  const bool divide = rowFactor > 1;
  switch (rowRule) {
    case RowRule::kScaled: return LevelByRule<RowRule::kScaled, false>(out, in, n, v, rowFactor);
    case RowRule::kDivided:
      return divide ? LevelByRule<RowRule::kDivided, true>(out, in, n, v, rowFactor)
                    : LevelByRule<RowRule::kDivided, false>(out, in, n, v, rowFactor);
    case RowRule::kSigned:
      return divide ? LevelByRule<RowRule::kSigned, true>(out, in, n, v, rowFactor)
                    : LevelByRule<RowRule::kSigned, false>(out, in, n, v, rowFactor);
    default: return 0;
  }
}
#endif

void Level(uint8_t* out, uint8_t row, const uint8_t* in, uint32_t n) {
  uint32_t i = 0;
#if MUSIC_MIXER_VECTORS
  if (vectorMixing) i = LevelVectors(out, in, n, row);
#endif
  const uint8_t* vol = volumeTable[row].data();
  for (; i < n; ++i) out[i] = vol[in[i]];
}

}  // namespace

const uint8_t* LeveledBytes(int channel, uint8_t row, const uint8_t* block, uint32_t from, uint32_t to) {
  LeveledSample& l = leveled[channel];
  // A range that neither overlaps nor touches the kept one starts afresh.
  if (l.block != block || l.row != row || l.generation != generation || to < l.lo || from > l.hi) {
    l.block = block;
    l.row = row;
    l.generation = generation;
    l.lo = l.hi = from;
  }
  if (from < l.lo) Level(l.bytes + from, row, block + from, l.lo - from);
  if (to > l.hi) Level(l.bytes + l.hi, row, block + l.hi, to - l.hi);
  l.lo = std::min(l.lo, from);
  l.hi = std::max(l.hi, to);
  return l.bytes;
}

void ForgetLeveledSamples() { ++generation; }

void SetRowRule(RowRule rule, uint16_t factor) {
  ForgetLeveledSamples();
  rowRule = rule;
  rowFactor = factor;
}

}  // namespace music::inline MUSIC_BUILD
