#include "Pc.h"

#include <algorithm>

#include "Machine.h"

namespace pc {

uint8_t In8Until(uint16_t port, uint8_t mask, uint8_t want) {
  Machine& m = Current();
  // The retrace wait: the status read with the machine's wait, without the bus between.
  if (m.vga.OwnsStatus(m.bus, port)) return m.PollStatus(port, mask, want);
  for (;;) {
    m.BeforeAccess(port, true);
    const uint8_t v = m.bus.In8(port);
    m.AfterAccess();
    if ((v & mask) == want) return v;
  }
}

uint16_t In16(uint16_t port) {
  Machine& m = Current();
  m.BeforeAccess(port, true);
  const uint16_t v = m.bus.In16(port);
  m.AfterAccess();
  return v;
}

void Out16(uint16_t port, uint16_t value) {
  Machine& m = Current();
  m.BeforeAccess(port, false);
  m.bus.Out16(port, value);
  m.AfterAccess();
}

void Intr(uint8_t number, Regs& r) {
  Machine& m = Current();
  m.NoteCall(number);
  if (m.services[number]) m.services[number](r);
}

uint8_t* Linear(uint16_t segment, uint16_t offset) { return Current().memory.At(segment, offset); }

int64_t PhysicalAddress(const void* p) { return Current().memory.PhysicalOf(p); }

void DisableInterrupts() { Current().interruptFlag = false; }

void EnableInterrupts() {
  Machine& m = Current();
  m.interruptFlag = true;
  // What was held back by CLI comes in right after STI.
  m.AfterAccess();
}

bool InterruptsEnabled() { return Current().interruptFlag; }

void Idle() {
  Machine& m = Current();
  m.IdleStep(m.clock.Now() + kIdleStepClocks);
}

void IdleUntil(uint64_t clock) {
  Machine& m = Current();
  while (m.clock.Now() < clock) m.IdleStep(clock);
}

uint64_t Now() { return Current().clock.Now(); }

void Busy(uint64_t clocks) {
  Machine& m = Current();
  const uint64_t end = m.clock.Now() + clocks;
  while (m.clock.Now() < end) {
    m.IdleStep(std::min(end, m.vga.FrameStart(m.vga.FrameAt(m.clock.Now()) + 1)));
    m.vga.NoteRefreshes();
  }
}

void CountOutputUnderrun() { ++Current().outputUnderruns; }

}  // namespace pc
