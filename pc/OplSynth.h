#pragma once
// The OPL2's sound, from an OPL emulator library where the build has one (libadplug's
// Nuked OPL3 core in its OPL2-compatible mode). The web build has none: its chip keeps
// its timers and status, so detection sees the same card, but makes no sound.
#include <cstdint>
#include <memory>

namespace pc {

class OplSynth {
public:
  explicit OplSynth(uint32_t rate);
  ~OplSynth();
  OplSynth(const OplSynth&) = delete;
  OplSynth& operator=(const OplSynth&) = delete;

  void Write(uint8_t index, uint8_t value);
  int16_t Generate();  // the next sample (the two outputs are the same in the OPL2 mode)

  // False in a build without the emulator.
  static bool Heard();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
