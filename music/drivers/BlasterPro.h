#pragma once
// Device 5: the Sound Blaster Pro (DSP 3.xx) and later cards in stereo, by 8-bit DMA over
// the ring; DSP 4.xx cards with their own rate and transfer commands.
#include <cstdint>

#include "../DriverTable.h"
#include "BlasterCard.h"
#include "../Variant.h"

namespace music::inline MUSIC_BUILD {

extern DriverTable blasterProDriver;
extern blaster::CardState blasterProState;

MusicResult RegisterBlasterPro();

}  // namespace music::inline MUSIC_BUILD
