#include "Vectors.h"

#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {

pc::FarPointer GetVector(uint8_t number) {
  pc::Regs r;
  r.ax = static_cast<uint16_t>(0x3500 | number);
  pc::Intr(0x21, r);
  return {r.es, r.bx};
}

void SetVector(uint8_t number, pc::FarPointer address) {
  pc::Regs r;
  r.ax = static_cast<uint16_t>(0x2500 | number);
  r.ds = address.segment;
  r.dx = address.offset;
  pc::Intr(0x21, r);
}

void InstallVector(uint8_t number, pc::Routine routine) { SetVector(number, pc::AddressOf(routine)); }

}  // namespace music::inline MUSIC_BUILD
