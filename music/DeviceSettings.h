#pragma once
// What SetupSound found, kept for the exit reports. The library fills one record at setup
// and the programs hand it to their report at exit.
#include <cstdint>
#include <string>

namespace music {

struct DeviceSettings {
  std::string deviceName;    // the chosen device's name text, up to 255 characters
  std::string portText;      // the port as exactly three upper-case hexadecimal digits
  uint16_t irq = 0;          // interrupt line as detected
  uint16_t dma = 0;          // DMA channel as detected
  uint8_t musicEnabled = 0;  // 1 when the song was loaded and the player started
};

// intro_b's older library keeps the line and the channel as decimal texts instead.
struct OlderDeviceSettings {
  std::string deviceName;
  std::string portText;
  std::string irqText;
  std::string dmaText;
  uint8_t musicEnabled = 0;
};

}  // namespace music
