#include "PortBus.h"

#include <vector>

namespace pc {

namespace {
// Nothing drives an open bus.
uint8_t ReadOpen(uint16_t) { return 0xFF; }
void WriteNowhere(uint16_t, uint8_t) {}
}  // namespace

PortBus::PortBus() {
  handlers_.push_back({ReadOpen, WriteNowhere, {}, {}});
  names_.emplace_back();
}

void PortBus::Bind(uint16_t first, uint16_t last, PortHandler handler) {
  if (!handler.read) handler.read = ReadOpen;
  if (!handler.write) handler.write = WriteNowhere;
  handlers_.push_back(std::move(handler));
  names_.push_back(naming_);
  const auto index = static_cast<int16_t>(handlers_.size() - 1);
  for (uint32_t p = first; p <= last; ++p) owner_[p] = index;
}

void PortBus::Unbind(uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last; ++p) owner_[p] = 0;
}

const std::string& PortBus::OwnerName(uint16_t port) const { return names_[owner_[port]]; }

uint16_t PortBus::In16(uint16_t port) {
  if (const int16_t h = owner_[port]; h != 0 && handlers_[h].read16) return handlers_[h].read16(port);
  const uint8_t lo = In8(port);
  const uint8_t hi = In8(static_cast<uint16_t>(port + 1));
  return static_cast<uint16_t>(lo | hi << 8);
}

void PortBus::Out16(uint16_t port, uint16_t value) {
  if (const int16_t h = owner_[port]; h != 0 && handlers_[h].write16) {
    handlers_[h].write16(port, value);
    return;
  }
  Out8(port, static_cast<uint8_t>(value));
  Out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace pc
