#pragma once
// The cases both builds of the library share. The same test sources are compiled against
// the full build and against the older one; each case says what each build gives, and
// each test program checks its own column.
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

namespace buildstest {

using namespace musictest;

// What one case gives in each build.
template <typename T>
struct Both {
  T full;
  T older;
  const T& Mine() const { return music::kOlderVariant ? older : full; }
};

inline pc::MachineConfig SmallHeap() {
  pc::MachineConfig config;
  config.defaultCard = false;
  config.dos.heapParagraphs = 0x100;  // leave the song most of conventional memory
  return config;
}

class BuildsTest : public ::testing::Test {
protected:
  BuildsTest() : machine(SmallHeap()), use(machine) {}
  ~BuildsTest() override { music::FreeModule(); }

  music::MusicResult Load(const TestModule& mod) {
    bytes = BuildModule(mod);
    return music::LoadModule(bytes.data(), bytes.size());
  }

  // What the producer does once per tick, without the mixing.
  static void Tick() {
    music::SequencerTick();
    for (int c = 0; c < music::sequencer.channelCount; ++c) music::RunChannelHandler(music::channels[c]);
  }

  pc::Machine machine;
  pc::ScopedMachine use;
  std::vector<uint8_t> bytes;
};

}  // namespace buildstest
