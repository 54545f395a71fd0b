#pragma once
// Device 2: an 8-bit DAC on a printer port, one ring byte to its data port per timer
// interrupt. DAC=n names the printer, whose port the BIOS table gives.
#include "../DriverTable.h"
#include "../Variant.h"
#if MUSIC_OLDER_VARIANT
#include "TimerOutput.h"
#else
#include "TimerEventClock.h"
#endif

namespace music::inline MUSIC_BUILD {

extern DriverTable dacDriver;
// The printer's data port that Init found.
extern uint16_t dacOutputPort;
#if MUSIC_OLDER_VARIANT
extern timer_output::OlderTimerOutput dacOutput;
#else
extern TimerEventClock dacClock;

MusicResult RegisterDac();
#endif

}  // namespace music::inline MUSIC_BUILD
