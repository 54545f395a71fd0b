#pragma once
// A channel's sample block run through its volume row, kept from tick to tick, so that
// the renderer reads one byte per output sample where it would read a sample byte and
// then its table entry.
#include <cstdint>

#include "Variant.h"

namespace music::inline MUSIC_BUILD {

// The bytes vol[block[i]] for i from `from` up to `to`, in an array indexed like the
// block. What a channel's earlier ticks leveled at the same block and row is kept, so a
// note held at one volume levels each byte once, and a loop once. The blocks must not
// change while a song plays.
const uint8_t* LeveledBytes(int channel, const uint8_t* vol, const uint8_t* block, uint32_t from, uint32_t to);

// Drops every kept byte; the volume table's builders call it, since a row keeps its place
// when its entries change.
void ForgetLeveledSamples();

}  // namespace music::inline MUSIC_BUILD
