#pragma once
// The one call a program makes to get its music going: drivers registered, the device
// chosen from the environment and recorded for the exit report, the song loaded and the
// player started. Sound is heard only once the program calls StartOutput.
#include <cstddef>
#include <cstdint>

#include "Variant.h"

namespace music::inline MUSIC_BUILD {

// mixRate10 in units of 10 Hz (0: the player's default); in the older build the rate in
// units of 100 Hz (0: 186). `module` is the program's built-in module. No result: a
// device that does not answer leaves the player silent.
void SetupSound(uint16_t mixRate10, const uint8_t* module, size_t moduleBytes);

#if !MUSIC_OLDER_VARIANT
// The registration order, which is the detection priority.
void RegisterDrivers();
#endif

}  // namespace music::inline MUSIC_BUILD
