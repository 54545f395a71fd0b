#include "Dma.h"

#include <algorithm>
#include <cstring>

#include "Memory.h"
#include "PortBus.h"

namespace pc {
namespace {
// Page register port of each channel.
constexpr uint16_t kPagePorts[4] = {0x87, 0x83, 0x81, 0x82};
constexpr uint8_t kTransferMask = 0x0C;
constexpr uint8_t kReadFromMemory = 0x08;
constexpr uint8_t kDecrement = 0x20;
}  // namespace

void DmaController::BindPorts(PortBus& bus) {
  bus.Bind(0x00, 0x0F,
           {[this](uint16_t port) -> uint8_t {
              if (port < 8) {
                const Channel& c = channels_[port / 2];
                const uint16_t v = (port & 1) ? c.count : c.address;
                const bool high = flipFlopHigh_;
                flipFlopHigh_ = !flipFlopHigh_;
                return static_cast<uint8_t>(high ? v >> 8 : v);
              }
              if (port == 0x08) {
                const uint8_t s = status_;
                status_ = 0;
                return s;
              }
              if (port == 0x0F) return mask_;
              return 0xFF;
            },
            [this](uint16_t port, uint8_t v) {
              if (port < 8) {
                Channel& c = channels_[port / 2];
                uint16_t& base = (port & 1) ? c.baseCount : c.baseAddress;
                base = flipFlopHigh_ ? static_cast<uint16_t>((base & 0x00FF) | v << 8)
                                     : static_cast<uint16_t>((base & 0xFF00) | v);
                ((port & 1) ? c.count : c.address) = base;
                flipFlopHigh_ = !flipFlopHigh_;
                return;
              }
              switch (port) {
                case 0x0A:
                  mask_ = (v & 4) ? static_cast<uint8_t>(mask_ | 1u << (v & 3))
                                  : static_cast<uint8_t>(mask_ & ~(1u << (v & 3)));
                  break;
                case 0x0B: channels_[v & 3].mode = v; break;
                case 0x0C: flipFlopHigh_ = false; break;
                case 0x0D:  // master clear
                  flipFlopHigh_ = false;
                  status_ = 0;
                  mask_ = 0x0F;
                  break;
                case 0x0E: mask_ = 0; break;
                case 0x0F: mask_ = static_cast<uint8_t>(v & 0x0F); break;
                default: break;
              }
            },
            {},
            {}});
  for (int ch = 0; ch < 4; ++ch) {
    bus.Bind(kPagePorts[ch], kPagePorts[ch],
             {[this, ch](uint16_t) { return channels_[ch].page; },
              [this, ch](uint16_t, uint8_t v) { channels_[ch].page = v; },
              {},
              {}});
  }
}

uint32_t DmaController::NextPhysical(int channel) const {
  const Channel& c = channels_[channel];
  return static_cast<uint32_t>(c.page) << 16 | c.address;
}

void DmaController::TerminalCount(int channel) {
  Channel& c = channels_[channel];
  status_ = static_cast<uint8_t>(status_ | 1u << channel);
  if (AutoInit(channel)) {
    c.address = c.baseAddress;
    c.count = c.baseCount;
  } else {
    c.count = 0xFFFF;
    mask_ = static_cast<uint8_t>(mask_ | 1u << channel);
  }
}

size_t DmaController::ReadDown(int channel, uint8_t* out, size_t max) {
  Channel& c = channels_[channel];
  size_t done = 0;
  while (done < max && !Masked(channel) && (c.mode & kTransferMask) == kReadFromMemory) {
    const uint32_t from = NextPhysical(channel);
    out[done++] = from < kMemorySize ? *memory_.At(from) : 0xFF;
    c.address = static_cast<uint16_t>(c.address - 1);  // wraps inside the page as well
    if (c.count == 0) {
      TerminalCount(channel);
    } else {
      --c.count;
    }
  }
  return done;
}

size_t DmaController::Read(int channel, uint8_t* out, size_t max) {
  Channel& c = channels_[channel];
  if (c.mode & kDecrement) return ReadDown(channel, out, max);
  size_t done = 0;
  while (done < max && !Masked(channel) && (c.mode & kTransferMask) == kReadFromMemory) {
    // A run ends at the terminal count or where the address wraps in its page.
    const size_t toCount = c.count + 1u;
    const size_t toWrap = 0x10000u - c.address;
    const size_t run = std::min({max - done, toCount, toWrap});
    const uint32_t from = NextPhysical(channel);
    // Beyond the memory that is fitted the bus reads as open.
    const size_t fitted = from < kMemorySize ? std::min<size_t>(run, kMemorySize - from) : 0;
    std::memcpy(out + done, memory_.At(std::min(from, kMemorySize - 1)), fitted);
    std::memset(out + done + fitted, 0xFF, run - fitted);
    done += run;
    c.address = static_cast<uint16_t>(c.address + run);
    if (run == toCount) {
      TerminalCount(channel);
    } else {
      c.count = static_cast<uint16_t>(c.count - run);
    }
  }
  return done;
}

}  // namespace pc
