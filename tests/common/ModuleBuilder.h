#pragma once
// Song modules described by their headers and cells, with generated sample data, for the
// loader and the player of either build of the library; the bytes come from the shared
// module builder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

struct TestModule {
  std::string signature = "M.K.";  // anything unknown gives the 15-sample layout
  int channels = 4;
  std::vector<TestSample> samples;
  std::vector<uint8_t> order = {0};
  int songLength = -1;                                  // -1: the size of the order
  std::vector<uint8_t> orderTail;                       // entries behind the song length
  std::vector<testsupport::ModuleImage::Placed> cells;  // everything else is empty
  size_t cutSampleBytes = 0;                            // leave this many bytes off the end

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
    testsupport::ModuleSample s{
        std::string(1, static_cast<char>('a' + i % 26)), {}, t.volume, t.finetune, t.repeatOffset, t.repeatWords};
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

// One sample of `words` words with no loop, the usual instrument of the tests.
inline TestModule OneSampleSong(uint16_t words = 500, uint8_t volume = 32) {
  TestModule mod;
  mod.samples = {TestSample{words, volume, 0, 0, 0}};
  return mod;
}

}  // namespace musictest
