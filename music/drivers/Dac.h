#pragma once
// Device 2: an 8-bit DAC on a printer port, one ring byte to its data port per timer
// interrupt. DAC=n names the printer, whose port the BIOS table gives.
#include "../DriverTable.h"
#include "TimerEventClock.h"

namespace music {

extern DriverTable dacDriver;
extern TimerEventClock dacClock;
// The printer's data port that Init found.
extern uint16_t dacOutputPort;

MusicResult RegisterDac();

}  // namespace music
