#pragma once
// The one place that says which build of the music library intro_b plays with: the older
// build (CMake: intro_b links `music_legacy`), whose player mixes only when the frame loop
// polls it. Everything else in intro_b reaches the library through these names.
#include <cstddef>
#include <cstdint>

#include "music/Detect.h"
#include "music/DeviceSettings.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Setup.h"

static_assert(MUSIC_OLDER_VARIANT, "intro_b is made for the older build of the music library");

namespace intro_b::sound {

// 41 kHz, in the older build's units of 100 Hz.
inline constexpr uint16_t kMixRate = 410;

inline void SetupSound(const uint8_t* module, size_t moduleBytes) { music::SetupSound(kMixRate, module, moduleBytes); }

inline bool MusicEnabled() { return music::deviceSettings.musicEnabled != 0; }

// What the exit report prints: the older build keeps the line and channel as texts.
inline const music::OlderDeviceSettings& ReportedSettings() { return music::deviceSettings; }

// The library as at program start, for tests and benchmarks that start the show again.
inline void ResetLibrary() { music::ResetPlayer(); }

using music::FreeModule;
using music::PollPlayer;
using music::StartOutput;
using music::StopOutput;

}  // namespace intro_b::sound
