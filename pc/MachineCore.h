#pragma once
// The part of the virtual PC that every port access touches: the clock, the bus, the
// scheduler's earliest deadline, the interrupt controllers and the processor's interrupt
// flag. Pc.h's port accesses are inline against this alone, without the rest of the
// machine; what they rarely need (a device event due, an interrupt to take) is out of line.
#include <cstdint>
#include <vector>

#include "Clock.h"
#include "Interrupts.h"
#include "Pic.h"
#include "PortBus.h"
#include "Scheduler.h"

namespace pc {

// Only ever the base of a Machine: the out-of-line paths are the machine's.
class MachineCore {
public:
  MachineCore(const MachineCore&) = delete;
  MachineCore& operator=(const MachineCore&) = delete;

  Clock clock;
  PortBus bus;
  Scheduler scheduler;
  InterruptControllers pic;

  // The processor's interrupt flag: CLI clears it, STI and the return from an interrupt
  // set it again.
  bool interruptFlag = true;

  // The interrupt handlers of the program and the library, in the order they were given
  // addresses; a vector into kRoutineSegment names one by its offset / 4.
  std::vector<Routine> routines;

  // What every port access does around the access itself: the access costs bus time, the
  // devices whose events fell due run, and afterwards a pending interrupt is taken, as a
  // processor takes one between instructions.
  // The program's own accesses (not its handlers') are kept for telling where it waits.
  void BeforeAccess(uint16_t port, bool read) {
    if (handlerDepth_ == 0) {
      deliveriesInARow_ = 0;
      lastPort_ = static_cast<uint32_t>(port) | (read ? kPortRead : 0);
    }
    Advance();
  }
  void AfterAccess() {
    if (interruptFlag && pic.Pending()) [[unlikely]]
      DeliverInterrupts();
  }
  // Takes every pending interrupt that the flag and the controllers let through.
  [[gnu::noinline]] void DeliverInterrupts();

  // A write to the primary controller's command port: the end of an interrupt that every
  // timer-driven handler writes goes straight to the controllers while they hold the port.
  static constexpr uint16_t kPrimaryCommandPort = 0x20;
  void WritePrimaryCommand(uint8_t value) {
    if (bus.HandlerOf(kPrimaryCommandPort) == picBinding_ && pic.EndOfInterrupt(value)) [[likely]]
      return;
    bus.Out8(kPrimaryCommandPort, value);
  }

protected:
  MachineCore() = default;
  ~MachineCore() = default;

  void Advance() {
    clock.Advance(kPortAccessClocks);
    if (clock.Now() >= scheduler.NextDue()) [[unlikely]]
      RunDue();
  }
  // Runs what fell due by now: the timer's periodic event straight, anything else
  // through the scheduler.
  [[gnu::noinline]] void RunDue();

  static constexpr uint32_t kPortRead = 0x10000;
  static constexpr uint32_t kNoPort = 0x20000;
  static constexpr uint32_t kIdling = 0x40000;

  // The bus's binding of the controllers' ports, once they are bound.
  int16_t picBinding_ = -1;
  int handlerDepth_ = 0;
  uint8_t handlerVector_ = 0;
  uint32_t deliveriesInARow_ = 0;
  uint32_t lastPort_ = kNoPort;
};

// The machine the free functions use. The host (or a test) makes one current. Inline:
// every port access asks for it.
namespace detail {
extern MachineCore* current;
[[noreturn]] void NoCurrentMachine();
}  // namespace detail
inline MachineCore& CurrentCore() {
  if (detail::current == nullptr) [[unlikely]]
    detail::NoCurrentMachine();
  return *detail::current;
}

}  // namespace pc
