#pragma once
// Synthetic modules built byte by byte, and a machine for the loader's DOS memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "music/Channel.h"
#include "music/Effects.h"
#include "music/Module.h"
#include "music/Sequencer.h"
#include "music/Song.h"
#include "pc/Machine.h"
#include "pc/Pc.h"
#include "common/TestSupport.h"

namespace musictest {

using testsupport::Cell;
using testsupport::RawCell;
inline RawCell Fx(uint8_t effect, uint8_t parameter) { return Cell(0, 0, effect, parameter); }

struct TestSample {
  uint16_t words = 0;
  uint8_t volume = 32;
  uint16_t repeatOffset = 0;
  uint16_t repeatWords = 0;
  uint8_t finetune = 0;
};

// Sample data of the generated modules: never zero, so silence is easy to tell apart.
inline uint8_t SampleByte(int sample, size_t i) { return static_cast<uint8_t>(1 + (i * 7 + sample * 13) % 250); }

// A module described by its headers and cells; the sample data is generated.
struct TestModule {
  std::string signature = "M.K.";  // anything unknown gives the 15-sample layout
  int channels = 4;
  std::vector<TestSample> samples;
  std::vector<uint8_t> order = {0};
  int songLength = -1;  // -1: the size of the order
  std::vector<uint8_t> orderTail;  // entries behind the song length
  std::vector<testsupport::ModuleImage::Placed> cells;  // everything else is empty
  size_t cutSampleBytes = 0;  // leave this many bytes off the end

  TestModule& Put(int pattern, int row, int channel, RawCell cell) {
    cells.push_back({pattern, row, channel, cell});
    return *this;
  }
};

inline std::vector<uint8_t> BuildModule(const TestModule& mod) {
  testsupport::ModuleImage image;
  image.signature = mod.signature;
  image.channels = mod.channels;
  // Every header carries a name, the empty ones too: a 15-sample reading of a cut file
  // then finds a song length where a name begins, as it would in a real one.
  for (size_t i = 0; i < 31; ++i) {
    const TestSample t = i < mod.samples.size() ? mod.samples[i] : TestSample{0, 0, 0, 0, 0};
    testsupport::ModuleSample s{std::string(1, static_cast<char>('a' + i % 26)), {}, t.volume, t.finetune,
                                t.repeatOffset, t.repeatWords};
    for (size_t b = 0; b < t.words * 2u; ++b) s.data.push_back(SampleByte(static_cast<int>(i), b));
    image.samples.push_back(s);
  }
  image.order = mod.order;
  image.songLength = mod.songLength;
  image.orderTail = mod.orderTail;
  image.cells = mod.cells;
  image.cutBytes = mod.cutSampleBytes;
  return testsupport::BuildModule(image);
}

inline pc::MachineConfig SmallHeap() {
  pc::MachineConfig config;
  config.dos.heapParagraphs = 0x100;  // leave the song most of conventional memory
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

// One sample of `words` words with no loop, the usual instrument of the tests below.
inline TestModule OneSampleSong(uint16_t words = 500, uint8_t volume = 32) {
  TestModule mod;
  mod.samples = {TestSample{words, volume, 0, 0, 0}};
  return mod;
}

}  // namespace musictest
