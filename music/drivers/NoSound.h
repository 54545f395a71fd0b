#pragma once
// The no-sound driver (device 7; device 0 of the older build): binds like a driver but
// keeps the producer off, so nothing is ever sequenced.
#include "../DriverTable.h"
#include "../Variant.h"

namespace music::inline MUSIC_BUILD {

extern DriverTable noSoundDriver;

}  // namespace music::inline MUSIC_BUILD
