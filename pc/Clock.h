#pragma once
#include <cstdint>

namespace pc {

// The timer chip's input clock; one virtual time base for every device.
inline constexpr uint32_t kPitHz = 1193182;

// Virtual time in PIT clocks. It moves only when a device access costs time or the host
// syncs it to its own pacing, so headless runs are the same on every machine.
class Clock {
public:
  uint64_t Now() const { return now_; }
  void Advance(uint64_t clocks) { now_ += clocks; }
  // Moves forward to t; never backwards.
  void SyncTo(uint64_t t) {
    if (t > now_) now_ = t;
  }

private:
  uint64_t now_ = 0;
};

// What one port access costs: about one ISA bus cycle. It bounds every busy-wait.
inline constexpr uint64_t kPortAccessClocks = 1;

}  // namespace pc
