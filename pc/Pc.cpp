#include "Pc.h"

#include "Machine.h"

namespace pc {

uint8_t In8(uint16_t port) {
  Machine& m = Current();
  m.clock.Advance(kPortAccessClocks);
  return m.bus.In8(port);
}

void Out8(uint16_t port, uint8_t value) {
  Machine& m = Current();
  m.clock.Advance(kPortAccessClocks);
  m.bus.Out8(port, value);
}

uint16_t In16(uint16_t port) {
  Machine& m = Current();
  m.clock.Advance(kPortAccessClocks);
  return m.bus.In16(port);
}

void Out16(uint16_t port, uint16_t value) {
  Machine& m = Current();
  m.clock.Advance(kPortAccessClocks);
  m.bus.Out16(port, value);
}

void Intr(uint8_t number, Regs& r) {
  Machine& m = Current();
  if (m.services[number]) m.services[number](r);
}

uint8_t* Linear(uint16_t segment, uint16_t offset) { return Current().memory.At(segment, offset); }

int64_t PhysicalAddress(const void* p) { return Current().memory.PhysicalOf(p); }

void DisableInterrupts() { Current().interruptLock.lock(); }
void EnableInterrupts() { Current().interruptLock.unlock(); }

}  // namespace pc
