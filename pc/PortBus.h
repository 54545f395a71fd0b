#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Callback.h"

namespace pc {

// A device's port handlers. A 16-bit access goes to read16/write16 where the device has
// them (a 16-bit data register), else it is two 8-bit accesses, low port first.
struct PortHandler {
  Callback<uint8_t(uint16_t port)> read;
  Callback<void(uint16_t port, uint8_t value)> write;
  Callback<uint16_t(uint16_t port)> read16;
  Callback<void(uint16_t port, uint16_t value)> write16;
};

class PortBus {
public:
  // Each device binds its own ports in one place; a later bind replaces an earlier one.
  void Bind(uint16_t first, uint16_t last, PortHandler handler);
  void Unbind(uint16_t first, uint16_t last);
  // The name that the ports bound from now on go under ("the VGA"), so that a card whose
  // ports would cover them can be told which device is in its way.
  void NameNextBindings(std::string name) { naming_ = std::move(name); }
  bool Bound(uint16_t port) const { return owner_[port] != 0; }
  // Which binding serves `port` (0: none), to tell whether it is still a given one.
  int16_t HandlerOf(uint16_t port) const { return owner_[port]; }
  // The name of the device on `port`; empty for an open port.
  const std::string& OwnerName(uint16_t port) const;

  PortBus();

  // Inline: one of these is in every port access. Every handler can be called: the open
  // bus and a device without a read or a write have one that does nothing.
  uint8_t In8(uint16_t port) { return handlers_[owner_[port]].read(port); }
  void Out8(uint16_t port, uint8_t value) { handlers_[owner_[port]].write(port, value); }
  uint16_t In16(uint16_t port);
  void Out16(uint16_t port, uint16_t value);

private:
  std::array<int16_t, 65536> owner_{};  // index into handlers_; 0 = open bus
  std::vector<PortHandler> handlers_;   // the open bus's first
  std::vector<std::string> names_;      // one a handler
  std::string naming_;
};

}  // namespace pc
