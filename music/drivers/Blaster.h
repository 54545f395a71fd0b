#pragma once
// Device 3: the Sound Blaster in mono, for any DSP version, by 8-bit DMA over the ring.
#include "../DriverTable.h"
#include "BlasterCard.h"

namespace music {

extern DriverTable blasterDriver;
extern blaster::CardState blasterState;

MusicResult RegisterBlaster();

}  // namespace music
