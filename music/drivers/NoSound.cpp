/*
 * Supplies a driver table whose init and start just clear producerEnabled, with empty routines for
 * stop and render.
 */
#include "NoSound.h"

#include "../Mixer.h"

namespace music::inline MUSIC_BUILD {
namespace {

MusicResult NoSoundInit() {
  producerEnabled.store(false);
  return Ok();
}

// Clears the flag again, so a producer enabled between init and start is off once this returns.
void NoSoundStart() { producerEnabled.store(false); }

void Nothing() {}

#if !MUSIC_OLDER_VARIANT
uint16_t NoLevel(uint8_t) { return 0; }
#endif

}  // namespace

#if MUSIC_OLDER_VARIANT
DriverTable noSoundDriver = {
    MakeTemplate(DeviceTemplate(kDeviceNoSound)), NoSoundInit, NoSoundStart, nullptr, Nothing, Nothing, 0, 0, 0};
#else
DriverTable noSoundDriver = {
    kDeviceNoSound, MakeTemplate("$"), NoSoundInit, NoSoundStart, Nothing, Nothing, SetTempoMono, NoLevel, 0, 0, 0};
#endif

}  // namespace music::inline MUSIC_BUILD
