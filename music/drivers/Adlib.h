#pragma once
// Device 6: the AdLib's OPL2 used as a DAC. One operator is frozen near the crest of its
// sine wave and each output byte sets its attenuation. Detection never chooses it; a
// program asks for it by number.
#include "../DriverTable.h"
#include "../Variant.h"
#include "TimerEventClock.h"

namespace music::inline MUSIC_BUILD {

extern DriverTable adlibDriver;
extern TimerEventClock adlibClock;

MusicResult RegisterAdlib();

}  // namespace music::inline MUSIC_BUILD
