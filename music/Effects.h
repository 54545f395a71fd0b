#pragma once
// The effect dispatch table and the row and tick handlers it leads to.
#include <array>
#include <cstdint>

#include "Channel.h"
#include "Variant.h"

namespace music::inline MUSIC_BUILD {

inline constexpr std::array<uint8_t, 32> VibratoSine = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                                        224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                                        212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// The handler a channel runs when nothing is going on.
void IdleHandler(Channel& channel);

// Row handlers by effect number 0..16; 17..31 do nothing, like effect 8.
extern const std::array<ChannelHandler, 32> EffectDispatch;

// Called as a new row reaches the channel, before its cell is applied. Arpeggio, vibrato
// and tremolo only colour the rows they stand in: the channel gets back the note's own
// period (unless the new row goes on with the vibrato) and the volume the tremolo started
// from. Returns the row handler for the new row's effect.
ChannelHandler EndRowEffect(Channel& channel, uint8_t effect);

}  // namespace music::inline MUSIC_BUILD
