#include "Bios.h"

#include <algorithm>

#include "Clock.h"
#include "Machine.h"
#include "Pc.h"

namespace pc {
namespace {

constexpr uint8_t kNonSpecificEoi = 0x20;

void TimerTick(Machine& m) {
  uint32_t ticks = BiosTicks(m.memory);
  if (++ticks >= kTicksPerDay) {
    ticks = 0;
    m.memory.Write8(Physical(kBiosDataSegment, kBiosMidnight), 1);
  }
  SetBiosTicks(m.memory, ticks);
  CallVector(0x1C);  // the user's timer hook
  Out8(0x20, kNonSpecificEoi);
}

}  // namespace

uint32_t BiosTicks(const Memory& memory) {
  const uint32_t at = Physical(kBiosDataSegment, kBiosTickCount);
  return memory.Read16(at) | static_cast<uint32_t>(memory.Read16(at + 2)) << 16;
}

void SetBiosTicks(Memory& memory, uint32_t ticks) {
  const uint32_t at = Physical(kBiosDataSegment, kBiosTickCount);
  memory.Write16(at, static_cast<uint16_t>(ticks));
  memory.Write16(at + 2, static_cast<uint16_t>(ticks >> 16));
}

uint32_t TicksOfTimeOfDay(uint32_t milliseconds) {
  // One tick every 65536 timer clocks.
  const uint64_t ticks = static_cast<uint64_t>(milliseconds % 86400000u) * kPitHz / (65536ull * 1000);
  return static_cast<uint32_t>(std::min<uint64_t>(ticks, kTicksPerDay - 1));
}

bool RunBiosHandler(Machine& machine, FarPointer address, uint8_t vector) {
  if (address == kBiosTimerHandler) {
    TimerTick(machine);
    return true;
  }
  if (address == kBiosIrqHandler) {
    // A line nobody took over: end it so that it does not block the lines below it.
    if (vector >= 0x70) Out8(0xA0, kNonSpecificEoi);
    Out8(0x20, kNonSpecificEoi);
    return true;
  }
  return false;
}

}  // namespace pc
