#include "NoSound.h"

#include "../Mixer.h"

namespace music::inline MUSIC_BUILD {
namespace {

MusicResult NoSoundInit() {
  producerEnabled.store(false);
  return Ok();
}

void NoSoundStart() { producerEnabled.store(false); }

void Nothing() {}

uint16_t NoLevel(uint8_t) { return 0; }

}  // namespace

DriverTable noSoundDriver = {
    kDeviceNoSound, MakeTemplate("$"), NoSoundInit, NoSoundStart, Nothing, Nothing,
    SetTempoMono,   NoLevel,           0,           0,            0};

}  // namespace music::inline MUSIC_BUILD
