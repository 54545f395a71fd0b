#pragma once
// Device 1: the PC speaker by pulse-width modulation through timer channel 2, one pulse
// per output byte; the fallback when the environment names no card.
#include "../DriverTable.h"
#include "TimerEventClock.h"

namespace music {

extern DriverTable speakerDriver;
extern TimerEventClock speakerClock;

MusicResult RegisterSpeaker();

}  // namespace music
