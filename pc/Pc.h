#pragma once
// What a DOS program does to the PC: port I/O, software interrupts, real-mode memory and
// the interrupt flag. Everything goes to the current virtual machine.
#include <cstdint>

#include "Memory.h"
#include "Regs.h"

namespace pc {

uint8_t In8(uint16_t port);
void Out8(uint16_t port, uint8_t value);
uint16_t In16(uint16_t port);
void Out16(uint16_t port, uint16_t value);

// INT n with the registers in r.
void Intr(uint8_t number, Regs& r);

uint8_t* Linear(uint16_t segment, uint16_t offset);
// The physical address of a pointer into conventional memory, or -1.
int64_t PhysicalAddress(const void* p);

// CLI and STI: holding the machine's lock keeps the interrupt handlers out.
void DisableInterrupts();
void EnableInterrupts();

// Disables interrupts for one scope.
class InterruptsOff {
public:
  InterruptsOff() { DisableInterrupts(); }
  ~InterruptsOff() { EnableInterrupts(); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;
};

}  // namespace pc
