#include "host/SoundMix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace host {
namespace {

constexpr uint64_t kPit = pc::kPitHz;
constexpr uint64_t kLag = SoundMix::kLagClocks;

// A device whose samples the test pushes itself, or that renders a pattern up to now.
struct FakeSource : pc::SoundSource {
  const char* Name() const override { return "fake"; }
  void RenderUpTo(uint64_t now) override {
    if (!pattern || !stream.Open() || now < stream.RunStart()) return;
    // Sample i sounds at start + i * kPitHz * den / num: every one due by now.
    const pc::SoundRate r = stream.Rate();
    while (stream.RunLength() * kPit * r.den <= (now - stream.RunStart()) * r.num) {
      const uint64_t i = stream.RunLength();
      if (stream.Channels() == 2) {
        stream.Push(pattern(i, 0), pattern(i, 1));
      } else {
        stream.Push(pattern(i, 0));
      }
    }
  }
  std::function<int16_t(uint64_t i, int channel)> pattern;
};

// floor(a / b) for a signed a.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Linear interpolation rounded to nearest, a + (b - a) * num / den.
int16_t Lerp(int a, int b, int64_t num, int64_t den) {
  return static_cast<int16_t>(a + FloorDiv(2 * (b - a) * num + den, 2 * den));
}

TEST(SoundMix, GivesTheFramesOfVirtualTimeLessTheLagAndFlushGivesTheRest) {
  const std::vector<pc::SoundSource*> none;
  SoundMix mix(none);
  uint64_t total = 0;
  // Whatever the steps, the count so far is floor((now - lag) * 48000 / kPitHz).
  for (const uint64_t now :
       {uint64_t{0}, uint64_t{100}, kLag, kLag + 25, kLag + 24856, kPit + kLag, kPit + kLag + 17, 60 * kPit + 12345}) {
    const std::vector<int16_t> frames = mix.Mix(now);
    EXPECT_EQ(frames.size() % 2, 0u);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), 0), static_cast<std::ptrdiff_t>(frames.size()));  // silence
    total += frames.size() / 2;
    const uint64_t expected = now < kLag ? 0 : (now - kLag) * 48000 / kPit;
    EXPECT_EQ(total, expected) << now;
    EXPECT_EQ(mix.Frames(), expected);
  }
  EXPECT_EQ(total, 2880448u);  // a minute and 11152 clocks: 448.6 frames past 2880000
  // Frame k lies wholly before k * kPitHz / 48000 + one frame; 48000 frames are one second.
  EXPECT_EQ(SoundMix::FramesBy(kPit), 48000u);
  EXPECT_EQ(SoundMix::FramesBy(kPit - 1), 47999u);
  EXPECT_EQ(SoundMix::FramesBy(25), 1u);  // 24.86 clocks a frame
  EXPECT_EQ(SoundMix::FramesBy(24), 0u);
  EXPECT_EQ(mix.Flush(60 * kPit + 12345).size() / 2, 2880496u - total);  // 12345 clocks: 496.6 frames
  EXPECT_TRUE(mix.Mix(60 * kPit + 12345).empty());                       // never again what was given
}

TEST(SoundMix, InterpolatesEachRunFromItsExactRate) {
  // A mono ramp at 22050 Hz from clock 1000, and a stereo pattern at 1000000/24 Hz from 0.
  FakeSource mono, stereo;
  mono.stream.Begin(1000, {22050, 1}, 1);
  for (int i = 0; i < 22050; ++i) mono.stream.Push(static_cast<int16_t>(100 * (i % 300) - 10000));
  stereo.stream.Begin(0, {1000000, 24}, 2);
  const auto left = [](uint64_t i) { return static_cast<int>((i % 1000) * 30) - 15000; };
  const auto right = [](uint64_t i) { return -static_cast<int>((i % 777) * 40); };
  for (uint64_t i = 0; i < 41667; ++i)
    stereo.stream.Push(static_cast<int16_t>(left(i)), static_cast<int16_t>(right(i)));

  {
    const std::vector<pc::SoundSource*> sources{&mono};
    SoundMix mix(sources);
    const std::vector<int16_t> f = mix.Mix(kPit / 10);
    // The run starts at 1000 clocks: frame 41 (at 1019.2) is its first.
    struct Point {
      size_t frame;
      int value;
    };
    // (k * kPitHz / 48000 - 1000) * 22050 / kPitHz, worked out: 0.3544, 0.8138, 27.4575.
    for (const Point p : {Point{40, 0}, {41, -9965}, {42, -9919}, {100, -7254}}) {
      EXPECT_EQ(f[2 * p.frame], p.value) << p.frame;
      EXPECT_EQ(f[2 * p.frame + 1], p.value) << p.frame;  // mono on both sides
    }
  }
  {
    // Fed once a frame for ten seconds, as a device rendering up to now would be.
    FakeSource live;
    live.pattern = [&](uint64_t i, int c) { return static_cast<int16_t>(c == 0 ? left(i) : right(i)); };
    live.stream.Begin(0, {1000000, 24}, 2);
    const std::vector<pc::SoundSource*> sources{&live};
    SoundMix mix(sources);
    std::vector<int16_t> f;
    for (uint64_t frame = 1; frame <= 700; ++frame) {
      const uint64_t now = (frame * kPit + 69) / 70;
      live.RenderUpTo(now);
      const std::vector<int16_t> part = mix.Mix(now);
      f.insert(f.end(), part.begin(), part.end());
    }
    ASSERT_EQ(f.size() / 2, (10 * kPit - kLag) * 48000 / kPit);
    // Frame k is at sample position k * (1000000 / 24) / 48000 = k * 125 / 144, so the
    // phase comes back exactly every 144 frames, ten seconds on as at the start.
    for (size_t k = 0; k < f.size() / 2; ++k) {
      const uint64_t i = k * 125 / 144;
      const int64_t r = static_cast<int64_t>(k * 125 % 144);
      ASSERT_EQ(f[2 * k], Lerp(left(i), left(i + 1), r, 144)) << k;
      ASSERT_EQ(f[2 * k + 1], Lerp(right(i), right(i + 1), r, 144)) << k;
    }
  }
}

TEST(SoundMix, ANewRunRestartsThePhaseAndAnEndedOneFallsSilent) {
  FakeSource s;
  const std::vector<pc::SoundSource*> sources{&s};
  SoundMix mix(sources);
  // 80 samples at 8000 Hz: 10 ms, which is frame 480 exactly.
  s.stream.Begin(0, {8000, 1}, 1);
  for (int i = 0; i < 80; ++i) s.stream.Push(static_cast<int16_t>(100 * i));
  s.stream.End();
  std::vector<int16_t> f = mix.Mix(20000);
  // Then, at 23864 clocks, 16000 Hz; taken over at 26864 by 11025 Hz without an End.
  s.stream.Begin(23864, {16000, 1}, 1);
  for (int i = 0; i < 100; ++i) s.stream.Push(static_cast<int16_t>(300 * i));
  s.stream.Begin(26864, {11025, 1}, 1);
  for (int i = 0; i < 100; ++i) s.stream.Push(-5000);
  const std::vector<int16_t> more = mix.Mix(34000);
  f.insert(f.end(), more.begin(), more.end());
  struct Point {
    size_t frame;
    int value;
  };
  const Point points[] = {
      {473, 7883},
      {474, 7900},
      {479, 7900},  // after the last sample, until its time is over, it holds
      {480, 0},
      {960, 0},
      // The new run's first frame is at 23888.6 clocks: position 0.3285, then 0.6618.
      {961, 99},
      {962, 199},
      {1000, 3999},
      {1080, 11999},  // still the 16000 Hz run, at 39.995
      {1081, -5000},  // the third run from its start on
      {1200, -5000},
  };
  ASSERT_GT(f.size() / 2, 1200u);
  for (const Point& p : points) EXPECT_EQ(f[2 * p.frame], p.value) << p.frame;
  for (size_t k = 481; k < 961; ++k) ASSERT_EQ(f[2 * k], 0) << k;
  for (size_t k = 1081; k < f.size() / 2; ++k) ASSERT_EQ(f[2 * k], -5000) << k;
}

TEST(SoundMix, SumsSourcesWithClippingAndConstantsStayConstant) {
  FakeSource a, b;
  const std::vector<pc::SoundSource*> sources{&a, &b};
  SoundMix mix(sources);
  a.stream.Begin(0, {22050, 1}, 1);
  b.stream.Begin(0, {1000000, 24}, 2);
  for (int i = 0; i < 2205; ++i) a.stream.Push(30000);
  for (int i = 0; i < 4167; ++i) b.stream.Push(5000, -30000);
  const std::vector<int16_t> up = mix.Mix(kPit / 10);
  for (int i = 0; i < 2205; ++i) a.stream.Push(-20000);
  for (int i = 0; i < 4167; ++i) b.stream.Push(-20000, 100);
  // Each side is a constant in each run: no interpolation shows.
  const std::vector<int16_t> down = mix.Mix(kPit / 5 + kLag);
  ASSERT_EQ(up.size(), 2 * 4751u);
  for (size_t k = 0; k < up.size() / 2; ++k) {
    ASSERT_EQ(up[2 * k], 32767) << k;  // 35000 clipped
    ASSERT_EQ(up[2 * k + 1], 0) << k;
  }
  // The second part starts with frames from before the change at 0.1 s (frame 4800) and
  // across it; past them, -40000 clips and the right side sums plainly.
  ASSERT_EQ(down.size(), 2 * 4848u);
  for (size_t k = 100; k < down.size() / 2; ++k) {
    ASSERT_EQ(down[2 * k], -32768) << k;
    ASSERT_EQ(down[2 * k + 1], -19900) << k;
  }
}

TEST(SoundMix, TheSameStreamsGiveTheSameFramesHoweverTheyAreTaken) {
  // A device that renders up to now, mixed once at 70 Hz and once at uneven times: the lag
  // keeps every needed sample there, so the frames match bit for bit.
  const auto run = [](const std::vector<uint64_t>& steps) {
    FakeSource s;
    s.pattern = [](uint64_t i, int) { return static_cast<int16_t>(static_cast<int>((i * 7919) % 50000) - 25000); };
    s.stream.Begin(333, {1000000, 211}, 1);
    const std::vector<pc::SoundSource*> sources{&s};
    SoundMix mix(sources);
    std::vector<int16_t> all;
    uint64_t now = 0;
    for (const uint64_t step : steps) {
      now += step;
      s.RenderUpTo(now);
      const std::vector<int16_t> part = mix.Mix(now);
      all.insert(all.end(), part.begin(), part.end());
    }
    const std::vector<int16_t> rest = mix.Flush(now);
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  std::vector<uint64_t> even(140, kPit / 70), uneven;
  for (uint64_t left = 140 * (kPit / 70), i = 0; left > 0; ++i) {
    const uint64_t step = std::min(left, (i * 37) % 5000 + 1);
    uneven.push_back(step);
    left -= step;
  }
  const std::vector<int16_t> a = run(even);
  EXPECT_EQ(a.size() / 2, SoundMix::FramesBy(140 * (kPit / 70)));
  EXPECT_EQ(a, run(even));
  EXPECT_EQ(a, run(uneven));
}

}  // namespace
}  // namespace host
