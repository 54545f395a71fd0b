#pragma once
// Device 3: the Sound Blaster in mono, for any DSP version, by 8-bit DMA over the ring.
#include "../DriverTable.h"
#include "BlasterCard.h"
#include "../Variant.h"

namespace music::inline MUSIC_BUILD {

extern DriverTable blasterDriver;
extern blaster::CardState blasterState;

MusicResult RegisterBlaster();

}  // namespace music::inline MUSIC_BUILD
