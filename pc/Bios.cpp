#include "Bios.h"

#include "Machine.h"
#include "Pc.h"

namespace pc {
namespace {

constexpr uint8_t kNonSpecificEoi = 0x20;

void TimerTick(Machine& m) {
  const uint32_t at = Physical(kBiosDataSegment, kBiosTickCount);
  uint32_t ticks = m.memory.Read16(at) | static_cast<uint32_t>(m.memory.Read16(at + 2)) << 16;
  if (++ticks >= kTicksPerDay) {
    ticks = 0;
    m.memory.Write8(Physical(kBiosDataSegment, kBiosMidnight), 1);
  }
  m.memory.Write16(at, static_cast<uint16_t>(ticks));
  m.memory.Write16(at + 2, static_cast<uint16_t>(ticks >> 16));
  CallVector(0x1C);  // the user's timer hook
  Out8(0x20, kNonSpecificEoi);
}

}  // namespace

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
