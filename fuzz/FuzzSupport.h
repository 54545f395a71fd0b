#pragma once
// What every fuzz target needs: one virtual PC to run its inputs on, and a way to stop on
// a promise that an accepted input broke.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/Machine.h"

namespace fuzzsupport {

// Made on the first call and kept for every input: no sound card unless the target
// installs one; `guardArena` poisons DOS's control and free blocks under AddressSanitizer.
inline pc::Machine& FuzzMachine(bool guardArena) {
  static pc::Machine machine([guardArena] {
    pc::MachineConfig config;
    config.defaultCard = false;
    config.dos.guardArena = guardArena;
    return config;
  }());
  static pc::ScopedMachine use(machine);
  // Each input comes a moment after the one before, as one run follows another: the
  // machine's watch would take a million service calls at one virtual moment for a hang.
  machine.clock.Advance(1);
  return machine;
}

[[noreturn]] inline void BrokenPromise(const char* target, const char* promise, const std::string& detail = {}) {
  std::fprintf(stderr, "%s: broken promise: %s%s%s\n", target, promise, detail.empty() ? "" : " ", detail.c_str());
  std::abort();
}

}  // namespace fuzzsupport
