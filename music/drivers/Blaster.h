#pragma once
// Device 3: the Sound Blaster in mono, for any DSP version, by 8-bit DMA over the ring.
// The older build's plays single-cycle blocks on DMA channel 1 and never calls the producer.
#include "../DriverTable.h"
#include "BlasterCard.h"
#include "../Variant.h"

namespace music::inline MUSIC_BUILD {

extern DriverTable blasterDriver;
extern blaster::CardState blasterState;

#if !MUSIC_OLDER_VARIANT
MusicResult RegisterBlaster();
#endif

}  // namespace music::inline MUSIC_BUILD
