#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

class Memory;
class PortBus;

// The 8237 DMA controller's channels 0..3 (8-bit transfers) with their page registers.
// A device takes bytes through Read; address and count move as the chip moves them, the
// address wraps inside its 64 KB page, and at the terminal count an auto-initialising
// channel reloads its base values while any other masks itself. In the address-decrement
// mode (mode bit 5) the address moves down: the bytes are read backwards.
class DmaController {
public:
  explicit DmaController(Memory& memory) : memory_(memory) {}
  void BindPorts(PortBus& bus);

  // Up to `max` bytes from memory, stopping after the terminal count; the number read.
  // Nothing while the channel is masked or not programmed to read from memory.
  size_t Read(int channel, uint8_t* out, size_t max);

  bool Masked(int channel) const { return (mask_ >> channel) & 1; }
  bool AutoInit(int channel) const { return (channels_[channel].mode & 0x10) != 0; }
  uint8_t Mode(int channel) const { return channels_[channel].mode; }
  uint16_t Address(int channel) const { return channels_[channel].address; }
  uint16_t Count(int channel) const { return channels_[channel].count; }
  uint8_t Page(int channel) const { return channels_[channel].page; }
  // Bytes until the terminal count: count + 1.
  uint32_t Remaining(int channel) const { return channels_[channel].count + 1u; }
  // The physical address the next byte comes from.
  uint32_t NextPhysical(int channel) const;

private:
  struct Channel {
    uint16_t baseAddress = 0, address = 0;
    uint16_t baseCount = 0, count = 0;
    uint8_t page = 0;
    uint8_t mode = 0;
  };

  size_t ReadDown(int channel, uint8_t* out, size_t max);
  void TerminalCount(int channel);

  Memory& memory_;
  Channel channels_[4];
  uint8_t mask_ = 0x0F;
  uint8_t status_ = 0;  // terminal-count bits 0..3, cleared when read
  bool flipFlopHigh_ = false;
};

}  // namespace pc
