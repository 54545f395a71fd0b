/*
 * Holds the table of sound drivers that detection searches, in one of two forms chosen at build
 * time. The older build has a fixed array indexed by device number; the other fills a list at run
 * time, and its order is the order in which DetectDevice asks the drivers.
 */
#include "DriverTable.h"

#include "drivers/NoSound.h"
#if MUSIC_OLDER_VARIANT
#include "drivers/Blaster.h"
#include "drivers/Dac.h"
#include "drivers/Speaker.h"
#include "drivers/Ultrasound.h"
#endif

namespace music::inline MUSIC_BUILD {

#if MUSIC_OLDER_VARIANT
// DetectDevice returns the index as the device number, so the order must follow the kDevice
// constants: index 3 is kDeviceBlaster.
const std::array<DriverTable*, kOlderDevices> driverTables = {&noSoundDriver, &speakerDriver, &dacDriver,
                                                              &blasterDriver, &ultrasoundDriver};

DriverTable* currentDriver = &noSoundDriver;

const char* DeviceName(SoundDevice device) {
  switch (device) {
    case kDeviceSpeaker: return "Internal Speaker";
    case kDeviceDac: return "DAC";
    case kDeviceBlaster: return "Sound Blaster";
    case kDeviceUltrasound: return "Gravis Ultrasound";
    default: return "No Sound";
  }
}
#else
// Every slot is spelled out because a null one would not compare equal to &noSoundDriver and would
// pass for taken.
std::array<DriverTable*, kDriverSlots> driverList = {&noSoundDriver, &noSoundDriver, &noSoundDriver, &noSoundDriver,
                                                     &noSoundDriver, &noSoundDriver, &noSoundDriver, &noSoundDriver,
                                                     &noSoundDriver, &noSoundDriver, &noSoundDriver, &noSoundDriver,
                                                     &noSoundDriver, &noSoundDriver, &noSoundDriver, &noSoundDriver};

DriverTable* currentDriver = &noSoundDriver;

const char* DeviceName(SoundDevice device) {
  switch (device) {
    case kDeviceSpeaker: return "Internal Speaker";
    case kDeviceDac: return "DAC";
    case kDeviceBlaster: return "Sound Blaster (Mono)";
    case kDeviceUltrasound: return "Gravis Ultrasound";
    case kDeviceBlasterPro: return "Sound Blaster Pro (Stereo)";
    case kDeviceAdlib: return "Adlib";
    default: return "No Sound";
  }
}

bool SlotEmpty(int slot) { return driverList[slot] == &noSoundDriver; }

// Slots 0 to 14 can be filled, so a sixteenth driver fails. Duplicates are not looked for: a table
// registered twice takes two slots.
MusicResult RegisterDriver(DriverTable& table) {
  for (int slot = 0; slot < kDriverSlots - 1; ++slot) {
    if (SlotEmpty(slot)) {
      driverList[slot] = &table;
      return Ok();
    }
  }
  return Fail(kErrDriverListFull);
}

// Leaves currentDriver as it is.
void ClearDriverList() { driverList.fill(&noSoundDriver); }
#endif

}  // namespace music::inline MUSIC_BUILD
