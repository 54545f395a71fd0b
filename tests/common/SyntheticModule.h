#pragma once
// Builds small modules of the 31-sample layout in memory, cell by cell.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/TestSupport.h"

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
      : channels(channelCount),
        patterns(patternCount),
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
    testsupport::ModuleImage image;
    image.title = title;
    image.signature = channels == 8 ? "8CHN" : channels == 6 ? "6CHN" : "M.K.";
    image.channels = channels;
    image.order = order;
    image.restart = 0;
    image.patterns = patterns;
    for (const Sample& s : samples) {
      const size_t words = s.data.size() / 2;
      // The loop is the last repeat words of the sample.
      const auto offset = static_cast<uint16_t>(s.repeatWords > 1 ? words - s.repeatWords : 0);
      image.samples.push_back(
          {s.name, std::vector<uint8_t>(s.data.begin(), s.data.end()), s.volume, 0, offset, s.repeatWords});
    }
    for (size_t i = 0; i < cells.size(); ++i) {
      const auto row = static_cast<int>(i / static_cast<size_t>(channels));
      image.cells.push_back({row / 64, row % 64, static_cast<int>(i % static_cast<size_t>(channels)), cells[i]});
    }
    return testsupport::BuildModule(image);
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
