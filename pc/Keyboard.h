#pragma once
#include <cstdint>
#include <deque>

namespace pc {

class PortBus;

// The keyboard controller's data port 60h (the last scan code, set 1) and the BIOS key
// buffer that the run time's key test and key read use.
class Keyboard {
public:
  void BindPorts(PortBus& bus);

  // A host key event: make code with bit 7 clear; its break code is make | 80h. A press
  // with a character also goes into the key buffer, as the BIOS handler would put it.
  void HostKey(uint8_t makeCode, bool pressed, uint8_t character);

  uint8_t DataPort() const;
  bool KeyWaiting() const;
  // The next key from the buffer as (scan << 8 | character); 0 when the buffer is empty.
  uint16_t TakeKey();

private:
  uint8_t data_ = 0;
  std::deque<uint16_t> buffer_;
};

// Set-1 make codes of the keys the programs and the host's scripts use.
namespace scan {
inline constexpr uint8_t kEscape = 0x01;
inline constexpr uint8_t kEnter = 0x1C;
inline constexpr uint8_t kSpace = 0x39;
}  // namespace scan

}  // namespace pc
