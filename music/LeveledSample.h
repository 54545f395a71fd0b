#pragma once
// A channel's sample block run through its volume row, kept from tick to tick, so that
// the renderer reads one byte per output sample where it would read a sample byte and
// then its table entry.
#include <cstdint>

#include "Variant.h"

namespace music::inline MUSIC_BUILD {

// The bytes volumeTable[row][block[i]] for i from `from` up to `to`, in an array indexed
// like the block, with 15 more bytes readable behind any position. What a channel's
// earlier ticks leveled at the same block and row is kept, so a note held at one volume
// levels each byte once, and a loop once. The blocks must not change while a song plays.
const uint8_t* LeveledBytes(int channel, uint8_t row, const uint8_t* block, uint32_t from, uint32_t to);

// Drops every kept byte; the volume table's builders call it, since a row keeps its place
// when its entries change.
void ForgetLeveledSamples();

// How the volume table's builders made its rows from a signed sample byte s at row v, for
// n channels: ((s x v) >> 6) + 128 scaled by f / 256, or divided by n; in the older build
// (s x v) >> 6 divided by n toward zero. The builders tell it (and drop the kept bytes),
// so that leveling can work the entries out 16 bytes at a time; until then, and where
// the processor has no vector unit for it, each is looked up.
enum class RowRule : uint8_t { kLookedUp, kScaled, kDivided, kSigned };
void SetRowRule(RowRule rule, uint16_t factor);  // f for kScaled, n otherwise

}  // namespace music::inline MUSIC_BUILD
