#include "Interrupts.h"

#include "Bios.h"
#include "Machine.h"

namespace pc {
FarPointer AddressOf(Routine routine) {
  std::vector<Routine>& table = Current().routines;
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == routine) return {kRoutineSegment, static_cast<uint16_t>(4 * i)};
  }
  table.push_back(routine);
  return {kRoutineSegment, static_cast<uint16_t>(4 * (table.size() - 1))};
}

void CallVector(uint8_t number) { CallVectorOn(Current(), number); }

void CallAddress(FarPointer v, uint8_t number) { CallAddressOn(Current(), v, number); }

void CallVectorOn(Machine& m, uint8_t number) { CallAddressOn(m, m.Vector(number), number); }

void CallAddressOn(Machine& m, FarPointer v, uint8_t number) {
  // The program's own routines first: every sound interrupt goes to one of them.
  if (v.segment == kRoutineSegment) {
    const size_t index = v.offset / 4;
    if (v.offset % 4 == 0 && index < m.routines.size()) m.routines[index]();
    return;
  }
  RunBiosHandler(m, v, number);
}

}  // namespace pc
