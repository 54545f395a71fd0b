#pragma once
// The driver record every sound driver fills in, the list SetupSound registers them in,
// and the codes the drivers and the player fail with.
#include <array>
#include <cstdint>

#include "MusicError.h"
#include "Variant.h"

namespace music::inline MUSIC_BUILD {

using SoundDevice = uint16_t;

inline constexpr SoundDevice kDeviceDetect = 0;  // a request to DetectDevice, never a driver
inline constexpr SoundDevice kDeviceSpeaker = 1;
inline constexpr SoundDevice kDeviceDac = 2;
inline constexpr SoundDevice kDeviceBlaster = 3;
inline constexpr SoundDevice kDeviceUltrasound = 4;
#if MUSIC_OLDER_VARIANT
// The older build has devices 0..4 only, and 0 is its no-sound driver.
inline constexpr SoundDevice kDeviceNoSound = 0;
inline constexpr SoundDevice kOlderDevices = 5;
#else
inline constexpr SoundDevice kDeviceBlasterPro = 5;
inline constexpr SoundDevice kDeviceAdlib = 6;
inline constexpr SoundDevice kDeviceNoSound = 7;
#endif

// The name each device gets in DeviceSettings; 0 and 7 are both "No Sound".
const char* DeviceName(SoundDevice device);

// The environment template each device's driver carries (the text of its DriverTable's
// template field). Device 0 is a request, not a driver, and has none; in the older build
// it is the no-sound driver.
constexpr const char* DeviceTemplate(SoundDevice device) {
  switch (device) {
    case kDeviceSpeaker: return "$";
    case kDeviceDac: return "DACs=p$";
    case kDeviceUltrasound: return "ULTRASNDs=p,d,x,i$";
#if MUSIC_OLDER_VARIANT
    case kDeviceNoSound: return "$";
    case kDeviceBlaster: return "BLASTERs=ApIiDd$";
#else
    case kDeviceBlaster: return "BLASTERs=ApIiDd!Tt13$";
    case kDeviceBlasterPro: return "BLASTERs=ApIiDdTt48$";
    case kDeviceAdlib: return "$";
    case kDeviceNoSound: return "$";
#endif
    default: return "";
  }
}

inline constexpr uint16_t kErrNoPrinterPort = 0x103;
inline constexpr uint16_t kErrNoDsp = 0x104;
inline constexpr uint16_t kErrNoUltrasoundMemory = 0x105;
inline constexpr uint16_t kErrUltrasoundFull = 0x106;
inline constexpr uint16_t kErrNoDriver = 0x107;
inline constexpr uint16_t kErrChannelNumber = 0x108;
inline constexpr uint16_t kErrTemplateMismatch = 0x109;
inline constexpr uint16_t kErrNoAdlib = 0x10A;
inline constexpr uint16_t kErrDriverListFull = 0x10B;

inline constexpr int kTemplateBytes = kOlderVariant ? 18 : 30;

#if MUSIC_OLDER_VARIANT
// The older record: no device number (the fixed array is indexed by it), no tempo or
// level slots, and the driver's interrupt handler, which its own Start installs.
struct DriverTable {
  // Text up to and including the first '$'; the rest of the field is zero.
  std::array<char, kTemplateBytes> envTemplate;

  // Called once by StartPlayer with port and irq filled in and the rate value set.
  MusicResult (*Init)();
  // Installs the handler and starts the device; StartOutput opens the line after it.
  void (*Start)();
  // The routine Start puts on the line's vector; none for the Sound Blaster, which
  // installs its own directly.
  void (*Handler)();
  void (*Stop)();
  // StartPlayer takes it into the producer: one tick into the OutputRing at writePos,
  // then writePos moved past it.
  void (*RenderTick)();

  uint16_t port;
  uint8_t irq;
  uint8_t dma;
};
#else
struct DriverTable {
  SoundDevice device;
  // Text up to and including the first '$'; the rest of the field is zero.
  std::array<char, kTemplateBytes> envTemplate;

  // Called once by StartPlayer with port, irq and dma filled in and mixRate10 set.
  MusicResult (*Init)();
  // Installs the handler and starts the device; called with the line already unmasked.
  void (*Start)();
  void (*Stop)();
  // One tick into the OutputRing at writePos, then writePos moved past it. FillRing
  // releases the producer guard once it returns.
  void (*RenderTick)();
  void (*SetTempo)(uint8_t bpm);
  uint16_t (*ChannelLevel)(uint8_t channel);

  // Written by StartPlayer before Init; a driver may put its own values here.
  uint16_t port;
  uint8_t irq;
  uint8_t dma;
};
#endif

// The template field of a DriverTable from its text, zero-filled behind it.
constexpr std::array<char, kTemplateBytes> MakeTemplate(const char* text) {
  std::array<char, kTemplateBytes> t{};
  for (int i = 0; i < kTemplateBytes && text[i] != '\0'; ++i) {
    t[i] = text[i];
    if (text[i] == '$') break;
  }
  return t;
}

#if MUSIC_OLDER_VARIANT
// The older build's drivers, by device number; there is no registration.
extern const std::array<DriverTable*, kOlderDevices> driverTables;
#else
inline constexpr int kDriverSlots = 16;

// Every slot starts out on the no-sound driver, which counts as empty and ends the list.
extern std::array<DriverTable*, kDriverSlots> driverList;
#endif

// The driver StartPlayer bound; the no-sound driver until then.
extern DriverTable* currentDriver;

#if !MUSIC_OLDER_VARIANT
// Puts the table into the first empty slot; the last slot always stays empty (0x10B).
MusicResult RegisterDriver(DriverTable& table);
// Back to the state at program start: every slot empty.
void ClearDriverList();
bool SlotEmpty(int slot);
#endif

}  // namespace music::inline MUSIC_BUILD
