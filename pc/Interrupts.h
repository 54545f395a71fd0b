#pragma once
#include <cstdint>

namespace pc {

class Machine;

// An interrupt handler routine of the program or the library.
using Routine = void (*)();

struct FarPointer {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool operator==(const FarPointer&) const = default;
};

// The code address under which a routine can be put into the vector table (through
// INT 21h function 25h, DS:DX); the same routine always gets the same address.
FarPointer AddressOf(Routine routine);

// Runs what vector `number` of the table in memory points to, as the processor does for
// an interrupt. A vector that points at no registered routine is the BIOS's bare IRET.
void CallVector(uint8_t number);
// Runs the routine at `address` as the handler of interrupt `number`: how a handler goes
// on into the one it took the vector over from.
void CallAddress(FarPointer address, uint8_t number);
// The same on a machine already at hand.
void CallVectorOn(Machine& machine, uint8_t number);
void CallAddressOn(Machine& machine, FarPointer address, uint8_t number);

// The code segment the routines' addresses lie in, four bytes apart.
inline constexpr uint16_t kRoutineSegment = 0xF100;

// The address every vector holds at start: an IRET in the BIOS.
inline constexpr FarPointer kBiosIret{0xF000, 0xFF53};

}  // namespace pc
