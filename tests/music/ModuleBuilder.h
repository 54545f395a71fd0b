#pragma once
// Song modules built byte by byte, as a tracker would write them, for the loader and the
// player of either build of the library.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace musictest {

using RawCell = std::array<uint8_t, 4>;

// A cell as a module stores it.
inline RawCell Cell(uint16_t period, uint8_t sample = 0, uint8_t effect = 0, uint8_t parameter = 0) {
  return {static_cast<uint8_t>((sample & 0xF0) | (period >> 8 & 0x0F)), static_cast<uint8_t>(period),
          static_cast<uint8_t>((sample & 0x0F) << 4 | (effect & 0x0F)), parameter};
}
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
  int songLength = -1;  // -1: the size of the order
  std::vector<uint8_t> orderTail;  // entries behind the song length
  // (pattern, row, channel) -> cell; everything else is empty
  struct Placed {
    int pattern, row, channel;
    RawCell cell;
  };
  std::vector<Placed> cells;
  size_t cutSampleBytes = 0;  // leave this many bytes off the end

  TestModule& Put(int pattern, int row, int channel, RawCell cell) {
    cells.push_back({pattern, row, channel, cell});
    return *this;
  }
};

inline bool KnownSignature(const std::string& s) {
  for (const char* k : {"M.K.", "M!K!", "FLT4", "4CHN", "6CHN", "FLT8", "OCTA", "8CHN"})
    if (s == k) return true;
  return false;
}

inline std::vector<uint8_t> BuildModule(const TestModule& mod) {
  const bool known = KnownSignature(mod.signature);
  const int sampleCount = known ? 31 : 15;
  std::vector<uint8_t> m(20, 0);
  const char title[] = "synthetic song";
  std::copy(title, title + sizeof title - 1, m.begin());
  for (int i = 0; i < sampleCount; ++i) {
    TestSample s = i < static_cast<int>(mod.samples.size()) ? mod.samples[i] : TestSample{0, 0, 0, 0, 0};
    std::vector<uint8_t> h(30, 0);
    h[0] = static_cast<uint8_t>('a' + i % 26);
    h[22] = static_cast<uint8_t>(s.words >> 8);
    h[23] = static_cast<uint8_t>(s.words);
    h[24] = s.finetune;
    h[25] = s.volume;
    h[26] = static_cast<uint8_t>(s.repeatOffset >> 8);
    h[27] = static_cast<uint8_t>(s.repeatOffset);
    h[28] = static_cast<uint8_t>(s.repeatWords >> 8);
    h[29] = static_cast<uint8_t>(s.repeatWords);
    m.insert(m.end(), h.begin(), h.end());
  }
  m.push_back(static_cast<uint8_t>(mod.songLength < 0 ? mod.order.size() : mod.songLength));
  m.push_back(0x7F);
  std::vector<uint8_t> order(128, 0);
  std::copy(mod.order.begin(), mod.order.end(), order.begin());
  std::copy(mod.orderTail.begin(), mod.orderTail.end(), order.begin() + mod.order.size());
  m.insert(m.end(), order.begin(), order.end());
  if (known) m.insert(m.end(), mod.signature.begin(), mod.signature.end());
  int patterns = 0;
  for (uint8_t p : order) patterns = std::max(patterns, p + 1);
  const size_t patternStart = m.size();
  m.resize(patternStart + static_cast<size_t>(patterns) * 64 * mod.channels * 4, 0);
  for (const auto& c : mod.cells) {
    const size_t at = patternStart + ((static_cast<size_t>(c.pattern) * 64 + c.row) * mod.channels + c.channel) * 4;
    std::copy(c.cell.begin(), c.cell.end(), m.begin() + static_cast<std::ptrdiff_t>(at));
  }
  for (int i = 0; i < static_cast<int>(mod.samples.size()) && i < sampleCount; ++i)
    for (size_t b = 0; b < mod.samples[i].words * 2u; ++b) m.push_back(SampleByte(i, b));
  m.resize(m.size() - mod.cutSampleBytes);
  return m;
}

// One sample of `words` words with no loop, the usual instrument of the tests.
inline TestModule OneSampleSong(uint16_t words = 500, uint8_t volume = 32) {
  TestModule mod;
  mod.samples = {TestSample{words, volume, 0, 0, 0}};
  return mod;
}

}  // namespace musictest
