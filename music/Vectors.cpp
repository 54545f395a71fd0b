/*
 * Reads and sets interrupt vectors through DOS calls, and reprograms the primary interrupt
 * controller through its ports.
 */
#include "Vectors.h"

#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {

pc::FarPointer GetVector(uint8_t number) {
  pc::Regs r;
  // The function goes in AH and the vector in AL: number 8 gives 3508h.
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

void SetPrimaryAutoEoi(bool on) {
  constexpr uint16_t kCommand = 0x20, kData = 0x21;
  constexpr uint8_t kIcw1 = 0x11, kVectorBase = 0x08, kCascade = 0x04;
  constexpr uint8_t kIcw4Auto = 0x03, kIcw4Normal = 0x01;
  // Starts the initialisation: the controller tells the next three data writes apart only by their
  // order.
  pc::Out8(kCommand, kIcw1);
  pc::Out8(kData, kVectorBase);
  pc::Out8(kData, kCascade);
  pc::Out8(kData, on ? kIcw4Auto : kIcw4Normal);
}

}  // namespace music::inline MUSIC_BUILD
