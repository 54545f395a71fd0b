#include "PortBus.h"

#include <vector>

namespace pc {

void PortBus::Bind(uint16_t first, uint16_t last, PortHandler handler) {
  handlers_.push_back(std::move(handler));
  names_.push_back(naming_);
  const auto index = static_cast<int16_t>(handlers_.size());
  for (uint32_t p = first; p <= last; ++p) owner_[p] = index;
}

void PortBus::Unbind(uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last; ++p) owner_[p] = 0;
}

const std::string& PortBus::OwnerName(uint16_t port) const {
  static const std::string kOpen;
  const int16_t h = owner_[port];
  return h == 0 ? kOpen : names_[h - 1];
}

uint16_t PortBus::In16(uint16_t port) {
  if (const int16_t h = owner_[port]; h != 0 && handlers_[h - 1].read16) return handlers_[h - 1].read16(port);
  const uint8_t lo = In8(port);
  const uint8_t hi = In8(static_cast<uint16_t>(port + 1));
  return static_cast<uint16_t>(lo | hi << 8);
}

void PortBus::Out16(uint16_t port, uint16_t value) {
  if (const int16_t h = owner_[port]; h != 0 && handlers_[h - 1].write16) {
    handlers_[h - 1].write16(port, value);
    return;
  }
  Out8(port, static_cast<uint8_t>(value));
  Out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace pc
