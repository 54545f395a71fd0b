#pragma once
// Builds small modules of the 31-sample layout in memory, cell by cell.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testmod {

struct Sample {
  std::string name;
  std::vector<int8_t> data;  // an even number of bytes
  uint8_t volume = 64;
  uint16_t repeatWords = 0;  // 0 or 1: no loop; the loop is the last repeat bytes
};

struct Module {
  std::string title = "synthetic";
  int channels = 4;
  std::vector<uint8_t> order = {0};
  int patterns = 1;
  std::array<Sample, 31> samples{};
  std::vector<std::array<uint8_t, 4>> cells;

  explicit Module(int channelCount = 4, int patternCount = 1)
      : channels(channelCount), patterns(patternCount),
        cells(static_cast<size_t>(patternCount) * 64 * channelCount, {0, 0, 0, 0}) {}

  void Cell(int pattern, int row, int channel, uint16_t period, uint8_t sample, uint8_t effect = 0,
            uint8_t parameter = 0) {
    auto& c = cells[(static_cast<size_t>(pattern) * 64 + row) * channels + channel];
    c[0] = static_cast<uint8_t>((sample & 0xF0) | ((period >> 8) & 0x0F));
    c[1] = static_cast<uint8_t>(period);
    c[2] = static_cast<uint8_t>((sample & 0x0F) << 4 | (effect & 0x0F));
    c[3] = parameter;
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b(1084, 0);
    for (size_t i = 0; i < title.size() && i < 20; ++i) b[i] = static_cast<uint8_t>(title[i]);
    for (int s = 0; s < 31; ++s) {
      uint8_t* h = b.data() + 20 + 30 * s;
      const Sample& sample = samples[s];
      for (size_t i = 0; i < sample.name.size() && i < 22; ++i) h[i] = static_cast<uint8_t>(sample.name[i]);
      const size_t words = sample.data.size() / 2;
      h[22] = static_cast<uint8_t>(words >> 8);
      h[23] = static_cast<uint8_t>(words);
      h[25] = sample.volume;
      const size_t offset = sample.repeatWords > 1 ? words - sample.repeatWords : 0;
      h[26] = static_cast<uint8_t>(offset >> 8);
      h[27] = static_cast<uint8_t>(offset);
      h[28] = static_cast<uint8_t>(sample.repeatWords >> 8);
      h[29] = static_cast<uint8_t>(sample.repeatWords);
    }
    b[950] = static_cast<uint8_t>(order.size());
    b[951] = 0;
    for (size_t i = 0; i < order.size(); ++i) b[952 + i] = order[i];
    const char* signature = channels == 8 ? "8CHN" : channels == 6 ? "6CHN" : "M.K.";
    for (int i = 0; i < 4; ++i) b[1080 + i] = static_cast<uint8_t>(signature[i]);
    for (const auto& c : cells) b.insert(b.end(), c.begin(), c.end());
    for (const Sample& s : samples) {
      for (int8_t v : s.data) b.push_back(static_cast<uint8_t>(v));
    }
    return b;
  }
};

// A looped sample whose every byte is `value`, so a channel's contribution does not
// depend on where the position stands.
inline Sample Constant(int8_t value, size_t bytes = 64, uint8_t volume = 64) {
  Sample s;
  s.name = "constant";
  s.data.assign(bytes, value);
  s.volume = volume;
  s.repeatWords = static_cast<uint16_t>(bytes / 2);
  return s;
}

}  // namespace testmod
