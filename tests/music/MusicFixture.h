#pragma once
// Synthetic modules built byte by byte, and a machine for the loader's DOS memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/ModuleBuilder.h"
#include "music/Channel.h"
#include "music/Effects.h"
#include "music/Module.h"
#include "music/Sequencer.h"
#include "music/Song.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace musictest {

inline pc::MachineConfig SmallHeap() {
  pc::MachineConfig config;
  config.dos.heapParagraphs = 0x100;  // leave the song most of conventional memory
  config.dos.guardArena = true;       // a read past a song block fails the sanitizer build
  return config;
}

class MusicTest : public ::testing::Test {
protected:
  explicit MusicTest(const pc::MachineConfig& config = SmallHeap()) : machine(config), use(machine) {}
  ~MusicTest() override {
    music::FreeModule();
    music::setTempoRoutine = nullptr;
    music::patternHold = false;
    for (auto& s : music::syncCallbacks) s = nullptr;
  }

  void Load(const TestModule& mod) {
    bytes = BuildModule(mod);
    const music::MusicResult r = music::LoadModule(bytes.data(), bytes.size());
    ASSERT_FALSE(r.failed) << music::ModuleMessage();
  }

  // What the producer does once per tick, without the mixing.
  static void Tick() {
    music::SequencerTick();
    for (int c = 0; c < music::sequencer.channelCount; ++c) music::RunChannelHandler(music::channels[c]);
  }

  // The largest block DOS would still give.
  static uint16_t LargestFree() {
    pc::Regs r;
    r.SetAh(0x48);
    r.bx = 0xFFFF;
    pc::Intr(0x21, r);
    return r.bx;
  }

  pc::Machine machine;
  pc::ScopedMachine use;
  std::vector<uint8_t> bytes;
};

}  // namespace musictest
