#pragma once
// The one place that says which build of the music library intro_b plays with. Everything
// else in intro_b reaches the library through these names. This is the full build, until
// the older one that intro_b is made for is there to link (CMake: intro_b links `music`).
#include <cstddef>
#include <cstdint>
#include <string>

#include "music/Detect.h"
#include "music/DeviceSettings.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Setup.h"

namespace intro_b::sound {

// 41 kHz, in the full build's units of 10 Hz.
inline constexpr uint16_t kMixRate = 4100;

inline void SetupSound(const uint8_t* module, size_t moduleBytes) {
  music::SetupSound(kMixRate, module, moduleBytes);
}

inline bool MusicEnabled() { return music::deviceSettings.musicEnabled != 0; }

// What the exit report prints: the older build keeps the line and channel as texts.
inline music::OlderDeviceSettings ReportedSettings() {
  const music::DeviceSettings& s = music::deviceSettings;
  return {s.deviceName, s.portText, std::to_string(s.irq), std::to_string(s.dma), s.musicEnabled};
}

// The library as at program start, for tests and benchmarks that start the show again.
inline void ResetLibrary() {
  music::ResetPlayer();
  music::ClearDriverList();
}

using music::FreeModule;
using music::PollPlayer;
using music::StartOutput;
using music::StopOutput;

}  // namespace intro_b::sound
