/*
 * Detects a device, records its settings, loads the module and starts the player, handing the
 * detected port and lines straight on. The results of detection, loading and starting are dropped,
 * so the caller learns of no failure here.
 */
#include "Setup.h"

#include "Detect.h"
#include "Module.h"
#include "Player.h"
#include "drivers/Blaster.h"
#if !MUSIC_OLDER_VARIANT
#include "drivers/Adlib.h"
#include "drivers/BlasterPro.h"
#include "drivers/Dac.h"
#include "drivers/Speaker.h"
#include "drivers/Ultrasound.h"
#endif

namespace music::inline MUSIC_BUILD {

#if MUSIC_OLDER_VARIANT
void SetupSound(uint16_t rate, const uint8_t* module, size_t moduleBytes) {
  // Asking for the device above the last one tries them all, the speaker last.
  SoundDevice device = kOlderDevices;
  uint16_t port = 0;
  uint8_t irq = 0;
  uint8_t dma = 0;
  (void)DetectDevice(device, port, irq, dma);
  RecordDeviceSettings(device, port, irq, dma);
  if (deviceSettings.musicEnabled == 0) return;
  (void)LoadModule(module, moduleBytes);
  (void)StartPlayer(rate, device, port, irq);
}
#else
void RegisterDrivers() {
  RegisterUltrasound();
  RegisterBlasterPro();
  RegisterBlaster();
  RegisterDac();
  RegisterSpeaker();
  RegisterAdlib();
}

void SetupSound(uint16_t rate, const uint8_t* module, size_t moduleBytes) {
  // Has to come first: StartPlayer looks the device up in the driver list and fails when it is not
  // there.
  RegisterDrivers();
  SoundDevice device = kDeviceDetect;
  uint16_t port = 0;
  uint8_t irq = 0;
  uint8_t dma = 0;
  (void)DetectDevice(device, port, irq, dma);
  RecordDeviceSettings(device, port, irq, dma);
  // With music off nothing is loaded or started, though the settings are already recorded.
  if (deviceSettings.musicEnabled == 0) return;
  (void)LoadModule(module, moduleBytes);
  (void)StartPlayer(rate, device, port, irq, dma);
}
#endif

}  // namespace music::inline MUSIC_BUILD
