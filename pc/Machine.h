#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Clock.h"
#include "Dos.h"
#include "Interrupts.h"
#include "Keyboard.h"
#include "Memory.h"
#include "PortBus.h"
#include "Regs.h"
#include "SoundStream.h"
#include "Vga.h"

namespace pc {

struct MachineConfig {
  std::vector<std::string> environment;  // "NAME=value", in the host's order
  std::string programName = "PROGRAM";   // shown as C:\PROGRAM.EXE in the environment block
  std::string ownFile;                   // the host path of the program's executable
  std::vector<std::string> arguments;    // the program's own words, after the host's options
  uint32_t seed = 0;                     // the run time's random generator
  std::string card;                      // the host's --card choice, empty when not given
  DosLayout dos;
};

// The virtual PC: one of each device, the port bus they sit on and the services the
// programs call. The host drives it; the programs and the music library only see the
// free functions of Pc.h and Runtime.h.
class Machine {
public:
  explicit Machine(const MachineConfig& config);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Clock clock;
  Memory memory;
  PortBus bus;
  Dos dos;
  Keyboard keyboard;
  Vga vga;

  // Held while interrupts are disabled; the interrupt handlers run under it too.
  std::recursive_mutex interruptLock;

  // Software interrupt services (10h, 21h, ...), bound by the devices that provide them.
  std::array<std::function<void(Regs&)>, 256> services{};

  const MachineConfig& Config() const { return config_; }

  // Every device that makes sound, in a fixed order; the host mixes their streams.
  std::vector<SoundSource*> soundSources;
  // Renders every sound device up to the present virtual time.
  void RenderSound() {
    for (SoundSource* s : soundSources) s->RenderUpTo(clock.Now());
  }
  uint64_t outputUnderruns = 0;  // times the sound side's output reached the producer's position

  // The interrupt vector table at 0000:0000 and the routines its entries can point to.
  FarPointer Vector(uint8_t number) const;
  void SetVector(uint8_t number, FarPointer address);
  std::vector<Routine> routines;

  // Where the run time's standard output goes, and what ends the program. The host sets
  // both; the defaults write to the process's standard streams and exit.
  std::function<void(const std::string&)> onStandardOutput;
  std::function<void(int code, const std::string& message)> onHalt;

  // The run time's heap: a bump allocator over the block that DOS leaves the program.
  uint32_t heapNext;
  uint32_t heapEnd;
  uint32_t randomState;

private:
  MachineConfig config_;
};

// The machine the free functions use. The host (or a test) makes one current.
Machine& Current();
void MakeCurrent(Machine* machine);

// Makes `machine` current for one scope and restores the previous one after.
class ScopedMachine {
public:
  explicit ScopedMachine(Machine& machine);
  ~ScopedMachine();
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

private:
  Machine* previous_;
};

}  // namespace pc
