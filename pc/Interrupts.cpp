#include "Interrupts.h"

#include "Bios.h"
#include "Machine.h"

namespace pc {
namespace {
// Routines get addresses in a code segment of their own, four bytes apart.
constexpr uint16_t kRoutineSegment = 0xF100;
}  // namespace

FarPointer AddressOf(Routine routine) {
  std::vector<Routine>& table = Current().routines;
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == routine) return {kRoutineSegment, static_cast<uint16_t>(4 * i)};
  }
  table.push_back(routine);
  return {kRoutineSegment, static_cast<uint16_t>(4 * (table.size() - 1))};
}

void CallVector(uint8_t number) { CallAddress(Current().Vector(number), number); }

void CallAddress(FarPointer v, uint8_t number) {
  Machine& m = Current();
  if (RunBiosHandler(m, v, number)) return;
  if (v.segment != kRoutineSegment || v.offset % 4 != 0) return;
  const size_t index = v.offset / 4;
  if (index < m.routines.size()) m.routines[index]();
}

}  // namespace pc
