#pragma once
// A fresh virtual machine and player for each test, and driver records built from the
// library's own layouts so that the mixer can be tested without sound hardware.
#include <gtest/gtest.h>

#include <vector>

#include "common/SyntheticModule.h"
#include "music/DriverTable.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Sequencer.h"
#include "music/drivers/NoSound.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace testmod {

inline music::MusicResult InitScaled() {
  music::BuildVolumeTableScaled(music::song.channelCount);
  return music::Ok();
}
inline music::MusicResult InitStereo() {
  music::BuildVolumeTableScaled(static_cast<uint8_t>((music::song.channelCount + 1) / 2));
  return music::Ok();
}
inline music::MusicResult InitDivided() {
  music::BuildVolumeTableDivided(music::song.channelCount);
  return music::Ok();
}
inline music::MusicResult InitSpeaker() {
  music::mixRate10 = static_cast<uint16_t>(music::mixRate10 / 2);
  music::BuildVolumeTableDivided(music::song.channelCount);
  return music::Ok();
}
inline void NoAction() {}

inline music::DriverTable MonoDriver(music::SoundDevice device = music::kDeviceBlaster) {
  return {device,
          music::MakeTemplate("$"),
          InitScaled,
          NoAction,
          NoAction,
          music::RenderTickBlaster,
          music::SetTempoMono,
          music::MixerChannelLevel,
          0,
          0,
          0};
}

class PlayerTest : public ::testing::Test {
protected:
  // A read past a song block fails the sanitizer build.
  static pc::MachineConfig Guarded() {
    pc::MachineConfig config;
    config.dos.guardArena = true;
    return config;
  }

  PlayerTest() : machine(Guarded()), use(machine) {
    music::ResetPlayer();
    music::ClearDriverList();
  }
  ~PlayerTest() override {
    music::StopOutput();
    music::ResetPlayer();
    music::ClearDriverList();
    music::FreeModule();
  }

  void Load(const Module& m) {
    const std::vector<uint8_t> bytes = m.Bytes();
    const music::MusicResult r = music::LoadModule(bytes.data(), bytes.size());
    ASSERT_FALSE(r.failed) << music::ModuleMessage();
  }

  // Loads the module and starts the player on `driver` at 41 kHz.
  void Start(const Module& m, music::DriverTable& driver) {
    Load(m);
    music::RegisterDriver(driver);
    const music::MusicResult r = music::StartPlayer(4100, driver.device, 0x220, 5, 1);
    ASSERT_FALSE(r.failed) << r.code;
  }

  // Gives the producer room and runs one pass, as the output side would after a tick.
  static void Tick() {
    music::outputRing.readPos.store(static_cast<uint16_t>((music::outputRing.writePos.load() - 1) & music::kRingMask));
    music::FillRing();
  }

  uint8_t RingAt(uint32_t offset) const { return music::outputRing.bytes[offset & music::kRingMask]; }

  pc::Machine machine;
  pc::ScopedMachine use;
};

}  // namespace testmod
