#pragma once
// What the older build's timer-driven drivers do to the DOS time of day when they stop:
// the time the song played goes onto it.
#include <cstdint>

#include "Variant.h"

namespace music::inline MUSIC_BUILD {

// The play time is `interrupts` timer interrupts of `timerCount` clocks each (0 counts
// 65536). While playing, the driver called the previous timer handler `oldHandlerCalls`
// times, and each call already moved the clock on by one BIOS tick (65536 clocks); only
// the rest, which may be less than nothing when the calls came a little too often, is
// added here, so that the clock gains the play time once and shows the right time after.
void AddPlayTimeToClock(uint32_t interrupts, uint16_t timerCount, uint32_t oldHandlerCalls);

}  // namespace music::inline MUSIC_BUILD
