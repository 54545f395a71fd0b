#pragma once
// What a DOS program does to the PC: port I/O, software interrupts, real-mode memory and
// the interrupt flag. Everything goes to the current virtual machine.
#include <cstdint>

#include "MachineCore.h"
#include "Memory.h"
#include "Regs.h"

namespace pc {

// Inline: a timer-driven card's handler makes two of these an output byte.
inline uint8_t In8(uint16_t port) {
  MachineCore& m = CurrentCore();
  m.BeforeAccess(port, true);
  const uint8_t v = m.bus.In8(port);
  m.AfterAccess();
  return v;
}
inline void Out8(uint16_t port, uint8_t value) {
  MachineCore& m = CurrentCore();
  m.BeforeAccess(port, false);
  m.bus.Out8(port, value);
  m.AfterAccess();
}
// Out8 to the primary interrupt controller's command port (20h), as a timer handler ends
// its interrupt: the common ends go to the controllers without the bus while they hold it.
inline void OutPrimaryCommand(uint8_t value) {
  MachineCore& m = CurrentCore();
  m.BeforeAccess(MachineCore::kPrimaryCommandPort, false);
  m.WritePrimaryCommand(value);
  m.AfterAccess();
}
uint16_t In16(uint16_t port);
// Reads `port` until (value & mask) == want and gives that value: the same reads, each a
// port access of its own, as a loop of In8 makes, in one call (the retrace waits).
uint8_t In8Until(uint16_t port, uint8_t mask, uint8_t want);
void Out16(uint16_t port, uint16_t value);

// INT n with the registers in r.
void Intr(uint8_t number, Regs& r);

uint8_t* Linear(uint16_t segment, uint16_t offset);
// The physical address of a pointer into conventional memory, or -1.
int64_t PhysicalAddress(const void* p);

// CLI and STI. An interrupt that came while the flag was clear is taken at the STI.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// The longest step of an idle wait when no device has anything due: about a millisecond.
inline constexpr uint64_t kIdleStepClocks = 1193;

// One step of a wait on memory (a flag that an interrupt handler sets): virtual time runs
// to the next device event, at most kIdleStepClocks, and the interrupts it raises are
// taken. Every such wait loop calls this, and bounds itself.
void Idle();
// Idles until the virtual clock reaches `clock`, taking interrupts on the way.
void IdleUntil(uint64_t clock);
// The virtual time in timer clocks (1193182 a second).
uint64_t Now();
// A stretch of the processor's own work that the virtual PC does in no time, such as
// redrawing a whole picture: virtual time runs on by `clocks`, taking interrupts, and the
// display refreshes that pass in it are shown, as a monitor goes on showing video memory
// while the program computes.
void Busy(uint64_t clocks);

// The sound side's output has caught up with what its producer rendered: the listener
// hears a gap. Only counted, so that the host can tell the user at exit.
void CountOutputUnderrun();

// Disables interrupts for one scope and puts the flag back as it was (PUSHF, CLI ... POPF).
class InterruptsOff {
public:
  InterruptsOff() : wasEnabled_(InterruptsEnabled()) { DisableInterrupts(); }
  ~InterruptsOff() {
    if (wasEnabled_) EnableInterrupts();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

private:
  bool wasEnabled_;
};

}  // namespace pc
