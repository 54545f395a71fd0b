// The mix steps each run's phase without dividing per frame; whatever the rate's terms,
// every frame must still be the exact interpolation at k * kPitHz / 48000 clocks.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/SoundMix.h"

namespace host {
namespace {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

struct PushedSource : pc::SoundSource {
  const char* Name() const override { return "pushed"; }
  void RenderUpTo(uint64_t) override {}
};

TEST(SoundMixPhase, EveryFrameIsTheExactInterpolationAtEveryRate) {
  struct Case {
    pc::SoundRate rate;
    uint64_t start;
  };
  const Case cases[] = {
      {{1193182, 65535}, 12345},                  // the speaker at its slowest timer count
      {{1193182, 27}, 7},                         // the DAC near 44 kHz
      {{617400, 14}, 0},                          // the GF1 with 14 voices
      {{1000000, 211}, 99991},                    // a Sound Blaster time constant
      {{(1ull << 40) + 3, (1ull << 25) + 1}, 3},  // terms too big for the narrow phase
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate.num << "/" << c.rate.den);
    PushedSource source;
    source.stream.Begin(c.start, c.rate, 2);
    // Full-scale steps between neighbours, where a rounding slip shows most.
    std::vector<int16_t> samples;
    const double hz = static_cast<double>(c.rate.num) / static_cast<double>(c.rate.den);
    const auto count = static_cast<size_t>(hz / 2) + 4;
    for (size_t i = 0; i < 2 * count; ++i) {
      const int kind = static_cast<int>(random() % 4);
      samples.push_back(kind == 0 ? int16_t{-32768} : kind == 1 ? int16_t{32767} : static_cast<int16_t>(random()));
    }
    for (size_t i = 0; i < count; ++i) source.stream.Push(samples[2 * i], samples[2 * i + 1]);
    const std::vector<pc::SoundSource*> sources{&source};
    SoundMix mix(sources);
    const uint64_t now = c.start + pc::kPitHz / 2 - pc::kPitHz / 100;  // within the samples pushed
    const std::vector<int16_t> frames = mix.Flush(now);
    const u128 unit = u128(SoundMix::kRate) * c.rate.den * pc::kPitHz;
    size_t checked = 0;
    for (size_t k = 0; k < frames.size() / 2; ++k) {
      const u128 clockScaled = u128(k) * pc::kPitHz;  // the frame's time times 48000
      if (clockScaled < u128(c.start) * SoundMix::kRate) {
        ASSERT_EQ(frames[2 * k], 0) << k;  // before the run: nothing
        continue;
      }
      const u128 n = (clockScaled - u128(c.start) * SoundMix::kRate) * c.rate.num;
      const auto index = static_cast<size_t>(n / unit);
      const u128 rem = n % unit;
      ASSERT_LT(index + 1, count);
      for (int side = 0; side < 2; ++side) {
        const i128 a = samples[2 * index + side], b = samples[2 * index + 2 + side];
        // floor((2 (b - a) rem + unit) / (2 unit)), on the 128-bit integers
        const i128 num = 2 * (b - a) * static_cast<i128>(rem) + static_cast<i128>(unit);
        const i128 den = 2 * static_cast<i128>(unit);
        const i128 q = num >= 0 ? num / den : -((-num + den - 1) / den);
        ASSERT_EQ(frames[2 * k + side], static_cast<int16_t>(a + q)) << "frame " << k << " side " << side;
      }
      ++checked;
    }
    EXPECT_GT(checked, 20000u);
  }
}

}  // namespace
}  // namespace host
