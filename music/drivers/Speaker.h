#pragma once
// Device 1: the PC speaker by pulse-width modulation through timer channel 2, one pulse
// per output byte; the fallback when the environment names no card.
#include "../DriverTable.h"
#include "../Variant.h"
#if MUSIC_OLDER_VARIANT
#include "TimerOutput.h"
#else
#include "TimerEventClock.h"
#endif

namespace music::inline MUSIC_BUILD {

extern DriverTable speakerDriver;
#if MUSIC_OLDER_VARIANT
extern timer_output::OlderTimerOutput speakerOutput;
#else
extern TimerEventClock speakerClock;

MusicResult RegisterSpeaker();
#endif

}  // namespace music::inline MUSIC_BUILD
