#pragma once
// The BIOS's own interrupt handlers: the timer tick that keeps the time of day, and the
// default handler of the other hardware lines, which only ends the interrupt.
#include <cstdint>

#include "Interrupts.h"
#include "Memory.h"

namespace pc {

class Machine;

inline constexpr FarPointer kBiosTimerHandler{0xF000, 0xFEA5};
inline constexpr FarPointer kBiosIrqHandler{0xF000, 0xFF23};

// The BIOS data area's table of printer ports: the base port of printers 1 to 3, 0 for none.
inline constexpr uint16_t kBiosPrinterPorts = 0x0008;

// The BIOS data area's tick count since midnight and its rollover flag.
inline constexpr uint16_t kBiosTickCount = 0x006C;
inline constexpr uint16_t kBiosMidnight = 0x0070;
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

// The tick count of the BIOS data area, which DOS reads and sets as its time of day.
uint32_t BiosTicks(const Memory& memory);
void SetBiosTicks(Memory& memory, uint32_t ticks);
// The tick count that a time of day in milliseconds since midnight comes to.
uint32_t TicksOfTimeOfDay(uint32_t milliseconds);

// The vector that hardware line 0..15 raises with the controllers as the BIOS set them up.
constexpr uint8_t VectorOfLine(int line) { return static_cast<uint8_t>(line < 8 ? 0x08 + line : 0x70 + (line - 8)); }

// Runs the BIOS handler at this address; false when the address is not one of them.
bool RunBiosHandler(Machine& machine, FarPointer address, uint8_t vector);

}  // namespace pc
