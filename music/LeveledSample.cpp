#include "LeveledSample.h"

#include <algorithm>

#include "Channel.h"

namespace music::inline MUSIC_BUILD {

namespace {

// Bumped by ForgetLeveledSamples: a record from an older generation holds nothing.
uint32_t generation = 1;

// One channel's kept bytes: those of [lo, hi) are vol[block[i]].
struct LeveledSample {
  const uint8_t* block = nullptr;
  const uint8_t* vol = nullptr;
  uint32_t generation = 0;
  uint32_t lo = 0, hi = 0;
  // Every position a renderer reads lies below 65536: the longest sample and its tail.
  alignas(64) uint8_t bytes[65536];
};
LeveledSample leveled[kChannels];

void Level(uint8_t* out, const uint8_t* vol, const uint8_t* in, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = vol[in[i]];
}

}  // namespace

const uint8_t* LeveledBytes(int channel, const uint8_t* vol, const uint8_t* block, uint32_t from, uint32_t to) {
  LeveledSample& l = leveled[channel];
  // A range that neither overlaps nor touches the kept one starts afresh.
  if (l.block != block || l.vol != vol || l.generation != generation || to < l.lo || from > l.hi) {
    l.block = block;
    l.vol = vol;
    l.generation = generation;
    l.lo = l.hi = from;
  }
  if (from < l.lo) Level(l.bytes + from, vol, block + from, l.lo - from);
  if (to > l.hi) Level(l.bytes + l.hi, vol, block + l.hi, to - l.hi);
  l.lo = std::min(l.lo, from);
  l.hi = std::max(l.hi, to);
  return l.bytes;
}

void ForgetLeveledSamples() { ++generation; }

}  // namespace music::inline MUSIC_BUILD
