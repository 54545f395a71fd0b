#pragma once
// What the older build's output tests share: a machine with the player as at program
// start, a driver's rendering captured byte by byte, a song that keeps every tick
// different, intro_b's polling, and the DOS time of day.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/ModuleBuilder.h"
#include "music/DriverTable.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace olderrig {

static_assert(music::kOlderVariant, "these tests are of the older build");

// Every byte the captured driver's RenderTick puts into the ring, in the order it goes in.
inline std::vector<uint8_t> rendered;
inline void (*renderedBy)() = nullptr;
inline void CaptureTick() {
  const uint16_t from = music::outputRing.writePos.load();
  renderedBy();
  const uint16_t to = music::outputRing.writePos.load();
  for (uint16_t p = from; p != to; p = static_cast<uint16_t>((p + 1) & music::kRingMask)) {
    rendered.push_back(music::outputRing.bytes[p]);
  }
}

// Four samples at different pitches, new notes every four rows, so that no two ticks of
// the ring are alike.
inline musictest::TestModule BusySong() {
  using musictest::TestSample;
  musictest::TestModule mod;
  mod.samples = {TestSample{300, 64, 0, 150}, TestSample{211, 50, 0, 100}, TestSample{157, 40, 0, 70},
                 TestSample{400, 30, 0, 0}};
  const uint16_t periods[] = {428, 381, 339, 302, 285, 254, 226, 214};
  for (int row = 0; row < 64; row += 4) {
    for (int c = 0; c < 4; ++c) {
      mod.Put(0, row, c, musictest::Cell(periods[(row / 4 + 3 * c) % 8], static_cast<uint8_t>(c + 1)));
    }
  }
  return mod;
}

// No card but what the environment names; noon, for the clock.
inline pc::MachineConfig Config(std::vector<std::string> environment, uint16_t pspSegment = 0) {
  pc::MachineConfig c;
  c.defaultCard = false;
  c.environment = std::move(environment);
  c.timeOfDayMs = 12 * 3600 * 1000;
  if (pspSegment != 0) c.dos.pspSegment = pspSegment;
  c.dos.guardArena = true;  // a read past a song block fails the sanitizer build
  return c;
}

// The DOS time of day in hundredths of a second since midnight.
inline uint32_t Hundredths() {
  pc::Regs r;
  r.SetAh(0x2C);
  pc::Intr(0x21, r);
  return (((r.cx >> 8) * 60u + (r.cx & 0xFF)) * 60u + (r.dx >> 8)) * 100u + (r.dx & 0xFF);
}

class Rig {
public:
  // `captured`: the driver whose rendering goes into `rendered`.
  explicit Rig(const pc::MachineConfig& config, music::DriverTable* captured = nullptr)
      : machine(config),
        use(machine),
        captured_(captured) {
    music::ResetPlayer();
    rendered.clear();
    if (captured_ != nullptr) {
      renderedBy = captured_->RenderTick;
      captured_->RenderTick = CaptureTick;
    }
  }
  ~Rig() {
    music::StopOutput();
    music::ResetPlayer();
    music::FreeModule();
    if (captured_ != nullptr) captured_->RenderTick = renderedBy;
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  music::MusicResult Start(const musictest::TestModule& mod, music::SoundDevice device, uint16_t port, uint8_t irq,
                           uint16_t rate100 = 410) {
    bytes = musictest::BuildModule(mod);
    EXPECT_FALSE(music::LoadModule(bytes.data(), bytes.size()).failed) << music::ModuleMessage();
    return music::StartPlayer(rate100, device, port, irq);
  }

  // What intro_b's frame loop does, after its one poll before the loop: four polls at the
  // start of each frame, 70 frames a second. False when a poll finds the output at
  // writePos.
  bool PlayFrames(int frames) {
    const uint64_t start = pc::Now();
    bool kept = true;
    for (int f = 1; f <= frames; ++f) {
      for (int i = 0; i < 4; ++i) {
        kept = kept && music::outputRing.readPos.load() != music::outputRing.writePos.load();
        music::PollPlayer();
      }
      pc::IdleUntil(start + static_cast<uint64_t>(f) * pc::kPitHz / 70);
    }
    return kept;
  }

  pc::Machine machine;
  pc::ScopedMachine use;
  std::vector<uint8_t> bytes;

private:
  music::DriverTable* captured_;
};

}  // namespace olderrig
