#include "Keyboard.h"

#include "PortBus.h"

namespace pc {

namespace {
constexpr size_t kBiosBufferKeys = 15;  // the BIOS ring holds 16 words, one always empty

// The BIOS keeps these as shift state, never as keys in the buffer.
bool IsShiftOrLock(uint8_t make) {
  switch (make) {
    case 0x1D:  // Ctrl
    case 0x2A:  // left Shift
    case 0x36:  // right Shift
    case 0x38:  // Alt
    case 0x3A:  // Caps Lock
    case 0x45:  // Num Lock
    case 0x46:  // Scroll Lock
      return true;
    default: return false;
  }
}
}  // namespace

void Keyboard::BindPorts(PortBus& bus) {
  bus.Bind(0x60, 0x60,
           {[this](uint16_t) { return DataPort(); },
            [this](uint16_t, uint8_t v) {
              // A byte written to the data port is the last one on it until the
              // next key event.
              data_ = v;
            },
            {},
            {}});
}

void Keyboard::HostKey(uint8_t makeCode, bool pressed, uint8_t character) {
  data_ = pressed ? static_cast<uint8_t>(makeCode & 0x7F) : static_cast<uint8_t>(makeCode | 0x80);
  if (pressed && !IsShiftOrLock(makeCode) && buffer_.size() < kBiosBufferKeys)
    buffer_.push_back(static_cast<uint16_t>(makeCode << 8 | character));
}

uint8_t Keyboard::DataPort() const { return data_; }

bool Keyboard::KeyWaiting() const { return !buffer_.empty(); }

uint16_t Keyboard::TakeKey() {
  if (buffer_.empty()) return 0;
  const uint16_t k = buffer_.front();
  buffer_.pop_front();
  return k;
}

}  // namespace pc
