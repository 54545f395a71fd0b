#pragma once
// Choosing the sound device from the program's DOS environment, and the record of the
// choice that the exit reports print.
#include <cstdint>
#include <string>

#include "DeviceSettings.h"
#include "DriverTable.h"
#include "MusicError.h"
#include "Variant.h"

namespace music::inline MUSIC_BUILD {

#if MUSIC_OLDER_VARIANT
// Tries the devices below `device`, from the highest down (5 asks 4, 3, 2 and then 1,
// whose "$" matches without looking). On success all four are written (a value the
// template does not read comes back as 0); when none matches (0x107) none of them is.
#else
// device 0 on entry asks every registered driver in list order; any other number asks
// that device's driver alone. On success all four are written (a value the template
// does not read comes back as 0); on failure (0x107, 0x109) none of them is.
#endif
MusicResult DetectDevice(SoundDevice& device, uint16_t& port, uint8_t& irq, uint8_t& dma);

// The lowest `digits` hexadecimal digits of value, most significant first, upper case,
// with leading zeros.
std::string FormatHex(uint16_t value, int digits);

#if MUSIC_OLDER_VARIANT
// The one record of what setup found; the older build keeps line and channel as text.
extern OlderDeviceSettings deviceSettings;
#else
// The one record of what setup found.
extern DeviceSettings deviceSettings;
#endif

// Fills deviceSettings from what detection gave: the device's name, the port as three
// hexadecimal digits, line and channel, and music on for every device but no sound.
void RecordDeviceSettings(SoundDevice device, uint16_t port, uint8_t irq, uint8_t dma);

}  // namespace music::inline MUSIC_BUILD
