// Ticks longer than half the ring: they must reach the ring whole and in order, in passes
// the output side can take, while shorter ticks go in as they always did.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Fixture.h"
#include "MixerReference.h"

namespace {

using namespace music;
using testmod::Module;
using testmod::PlayerTest;

DriverTable StereoDriver() {
  return {kDeviceBlasterPro,
          MakeTemplate("$"),
          testmod::InitStereo,
          testmod::NoAction,
          testmod::NoAction,
          RenderTickBlasterPro,
          SetTempoDouble,
          MixerChannelLevel,
          0,
          0,
          0};
}

// A rising saw on channel 0 and a shorter one on channel 1 at speed 1 and 32 BPM: every
// tick reads a row, so the rows read count the ticks played.
Module SlowSong() {
  Module m(4);
  testmod::Sample a, b;
  for (int i = 0; i < 200; ++i) a.data.push_back(static_cast<int8_t>(i - 100));
  for (int i = 0; i < 60; ++i) b.data.push_back(static_cast<int8_t>(90 - 3 * i));
  a.repeatWords = 100;
  b.repeatWords = 30;
  m.samples[0] = a;
  m.samples[1] = b;
  m.Cell(0, 0, 0, 214, 1, 15, 1);
  m.Cell(0, 0, 1, 320, 2, 15, 32);
  return m;
}

// How often the output side hands the producer a pass: after every block (as modplay
// does), or once per PassBytes() played, as a card's handler counts.
enum class Reader { EveryBlock, PlayedBytes };

struct SlowCase {
  const char* name;
  Reader reader;
  uint16_t block;
};
void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

class SlowSongPlaysOn : public PlayerTest, public ::testing::WithParamInterface<SlowCase> {};

// The output side takes block after block through the ring and never finds it unrendered;
// the song goes on tick after tick.
TEST_P(SlowSongPlaysOn, ThroughTheRing) {
  const SlowCase& c = GetParam();
  DriverTable driver = StereoDriver();
  Start(SlowSong(), driver);
  ASSERT_EQ(outputRing.chunkBytes.load(), 6408);  // 2 x 3204 at 41 kHz, more than the ring holds

  uint64_t rendered = outputRing.writePos.load();
  uint64_t played = 0;
  int32_t counter = 0;
  const int blocks = 204800 / c.block;  // 32 ticks, within the one pattern
  for (int i = 0; i < blocks; ++i) {
    const uint16_t r = outputRing.readPos.load();
    ASSERT_LE(played + c.block, rendered) << "block " << i << ": the output side ran into unrendered bytes";
    outputRing.readPos.store(static_cast<uint16_t>((r + c.block) & kRingMask));
    played += c.block;
    if (c.reader == Reader::PlayedBytes) {
      counter -= c.block;
      if (counter > 0) continue;
      counter += PassBytes();
    }
    const uint16_t before = outputRing.writePos.load();
    {
      pc::InterruptsOff entry;
      OutputTick();
    }
    rendered += static_cast<uint16_t>((outputRing.writePos.load() - before) & kRingMask);
  }
  // Each tick read one row: the first at 125 BPM, the others at 32 BPM.
  const uint64_t slow = rendered - 1640;
  EXPECT_EQ(GetSongPosition(), 1 + slow / 6408 + (slow % 6408 != 0 ? 1 : 0));
  EXPECT_GE(GetSongPosition(), 32);
}

INSTANTIATE_TEST_SUITE_P(Mixer, SlowSongPlaysOn,
                         ::testing::Values(SlowCase{"EveryBlock512", Reader::EveryBlock, 512},
                                           SlowCase{"PlayedBytes512", Reader::PlayedBytes, 512},
                                           SlowCase{"PlayedBytes1024", Reader::PlayedBytes, 1024}),
                         [](const ::testing::TestParamInfo<SlowCase>& c) { return std::string(c.param.name); });

// The layouts, as the drivers' Init and SetTempo set them up.
enum class Kind { Mono, Stereo, Speaker, Adlib };

struct SplitCase {
  const char* name;
  Kind kind;
  int channels;
  uint8_t bpm;
  std::vector<uint16_t> passes;  // bytes each FillRing pass of one tick puts into the ring
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

DriverTable DriverOf(Kind kind) {
  switch (kind) {
    case Kind::Stereo: return StereoDriver();
    case Kind::Speaker:
      return {kDeviceSpeaker,
              MakeTemplate("$"),
              testmod::InitSpeaker,
              testmod::NoAction,
              testmod::NoAction,
              RenderTickSpeaker,
              SetTempoDouble,
              MixerChannelLevel,
              0,
              0,
              0};
    case Kind::Adlib:
      return {kDeviceAdlib,
              MakeTemplate("$"),
              testmod::InitDivided,
              testmod::NoAction,
              testmod::NoAction,
              RenderTickAdlib,
              SetTempoMono,
              MixerChannelLevel,
              0,
              0,
              0};
    case Kind::Mono: break;
  }
  return testmod::MonoDriver();
}

// Looped and unlooped samples of random bytes; sample 1 is a two-byte loop.
Module NoiseSamples(int channels, std::mt19937& rng) {
  Module m(channels);
  for (int s = 0; s < 6; ++s) {
    testmod::Sample& smp = m.samples[s];
    const auto length = static_cast<size_t>(s == 1 ? 2 : 2 * (1 + rng() % 500));
    for (size_t i = 0; i < length; ++i) smp.data.push_back(static_cast<int8_t>(rng() & 0xFF));
    smp.repeatWords = s % 3 != 2 ? static_cast<uint16_t>(1 + rng() % (length / 2)) : uint16_t{0};
  }
  return m;
}

int handlerCalls[kChannels];
void CountCall(Channel& ch) { ++handlerCalls[&ch - channels]; }

// The sample as it plays on for ever: the playable bytes, then its loop again and again.
// Behind the end the block holds exactly that, as far as the loader's tail goes.
uint32_t Endless(const Channel& ch, uint32_t pos) {
  if (pos < ch.length) return pos;
  return ch.length - ch.loopLength + (pos - ch.length) % ch.loopLength;
}

class SplitTick : public PlayerTest, public ::testing::WithParamInterface<SplitCase> {};

// Channels in random states, stepped far beyond the loop tail at the fast periods; the
// whole tick worked out sample by sample from its first state must be what the passes
// put into the ring, in order. Between passes the program turns the master volume down
// and mutes a channel: that belongs to the next tick.
TEST_P(SplitTick, RingHoldsTheWholeTicksBytesInOrder) {
  const SplitCase& c = GetParam();
  DriverTable driver = DriverOf(c.kind);
  std::mt19937 rng(static_cast<uint32_t>(c.bpm * 64 + c.channels));
  Start(NoiseSamples(c.channels, rng), driver);
  driver.SetTempo(c.bpm);
  const bool stereo = c.kind == Kind::Stereo;
  const bool twoBytes = stereo || c.kind == Kind::Speaker;
  const bool scaled = c.kind == Kind::Mono || stereo;
  const int perSide = stereo ? (c.channels + 1) / 2 : c.channels;
  const int shift = scaled ? mixref::Shift(perSide) : 0;
  const uint16_t tickBytes = outputRing.chunkBytes.load();
  const uint32_t samples = twoBytes ? tickBytes / 2u : tickBytes;

  for (int tick = 0; tick < 3; ++tick) {
    masterVolume.store(255);
    std::vector<uint32_t> sums[2] = {std::vector<uint32_t>(samples), std::vector<uint32_t>(samples)};
    std::vector<std::pair<uint32_t, uint16_t>> ends;
    for (int ch = 0; ch < c.channels; ++ch) {
      Channel& channel = channels[ch];
      const SampleEntry& e = song.samples[rng() % 6];
      channel.handler = CountCall;
      channel.block = e.block;
      channel.length = e.length;
      channel.loopLength = e.loopLength;
      channel.period = static_cast<uint16_t>(ch == 0 ? 28 : rng() % 6 == 0 ? rng() % 11 : 28 + rng() % 1200);
      channel.volume = static_cast<uint8_t>(20 + rng() % 44);
      channel.enableMask.store(255);
      channel.position = static_cast<uint16_t>(rng() % (2u * e.length));
      channel.fraction = static_cast<uint16_t>(rng());
      handlerCalls[ch] = 0;

      uint32_t pos = channel.position;
      uint32_t frac = channel.fraction;
      const int row = mixref::Row(channel.volume, 255, 255);
      const uint16_t step = mixref::Step(channel.period, mixRate10);
      for (uint32_t j = 0; j < samples; ++j) {
        pos += step >> 10;
        frac += (step & 1023u) << 6;
        const auto s = static_cast<int8_t>(e.block[Endless(channel, pos)]);
        sums[stereo ? ch & 1 : 0][j] += static_cast<uint32_t>(mixref::Entry(row, s, scaled, perSide));
        pos += frac >> 16;
        frac &= 0xFFFF;
      }
      ends.push_back({pos, static_cast<uint16_t>(frac)});
    }
    sequencer.tickCounter = 255;  // no row is read: the states above are the tick

    const uint16_t start = outputRing.writePos.load();
    std::vector<uint16_t> passes;
    uint32_t written = 0;
    while (written < tickBytes && passes.size() < 8) {
      const uint16_t w = outputRing.writePos.load();
      outputRing.readPos.store(static_cast<uint16_t>((w - 1) & kRingMask));
      FillRing();
      const auto n = static_cast<uint16_t>((outputRing.writePos.load() - w) & kRingMask);
      ASSERT_GT(n, 0) << "tick " << tick << " pass " << passes.size();
      passes.push_back(n);
      written += n;
      // Check this part now: the next one may lap the ring over it.
      for (uint32_t b = written - n; b < written; ++b) {
        const uint32_t j = twoBytes ? b / 2 : b;
        const uint32_t sum = sums[stereo ? b % 2 : 0][j];
        const uint32_t at = (start + b) & kRingMask;
        ASSERT_EQ(RingAt(at), static_cast<uint8_t>(sum >> shift)) << "tick " << tick << " byte " << b;
        if (scaled) {
          ASSERT_EQ(outputRing.carry[at], static_cast<uint8_t>(sum >> 8)) << "tick " << tick << " byte " << b;
        }
      }
      SetMasterVolume(10);
      ToggleChannel(1);
    }
    EXPECT_EQ(passes, c.passes) << "tick " << tick;
    EXPECT_EQ(sequencer.tickCounter, 254) << "one sequencer tick, tick " << tick;
    for (int ch = 0; ch < c.channels; ++ch) {
      const Channel& channel = channels[ch];
      EXPECT_EQ(handlerCalls[ch], 1) << "tick " << tick << " channel " << ch;
      EXPECT_EQ(Endless(channel, channel.position), Endless(channel, ends[ch].first))
          << "tick " << tick << " channel " << ch;
      EXPECT_EQ(channel.fraction, ends[ch].second) << "tick " << tick << " channel " << ch;
    }
  }
}

// At 4100: 125 BPM gives 820 samples, 90 BPM 1136, 62 BPM 1652, 50 BPM 2048, 49 BPM 2092
// and 32 BPM 3204; the speaker mixes at half the rate (1600 at 32 BPM, two bytes each).
// Up to 2048 bytes a tick is one pass; above, it is shared out over as few passes of at
// most 2048 as it takes, in multiples of 4 (6408 = 1604 + 1604 + 1600 + 1600).
INSTANTIATE_TEST_SUITE_P(
    Mixer, SplitTick,
    ::testing::Values(SplitCase{"Mono125", Kind::Mono, 4, 125, {820}}, SplitCase{"Mono90", Kind::Mono, 4, 90, {1136}},
                      SplitCase{"Mono50HalfTheRing", Kind::Mono, 6, 50, {2048}},
                      SplitCase{"Mono49", Kind::Mono, 4, 49, {1048, 1044}},
                      SplitCase{"Mono32", Kind::Mono, 8, 32, {1604, 1600}},
                      SplitCase{"Stereo125", Kind::Stereo, 4, 125, {1640}},
                      SplitCase{"Stereo62", Kind::Stereo, 6, 62, {1652, 1652}},
                      SplitCase{"Stereo32", Kind::Stereo, 4, 32, {1604, 1604, 1600, 1600}},
                      SplitCase{"Stereo32EightChannels", Kind::Stereo, 8, 32, {1604, 1604, 1600, 1600}},
                      SplitCase{"Speaker32", Kind::Speaker, 4, 32, {1600, 1600}},
                      SplitCase{"Adlib32", Kind::Adlib, 4, 32, {1604, 1600}}),
    [](const ::testing::TestParamInfo<SplitCase>& c) { return std::string(c.param.name); });

// A part needs only its own bytes free, not the whole tick's: with readPos 1604 bytes on
// from writePos a part of 1604 goes in, one byte nearer and it waits.
TEST_F(PlayerTest, EachPartHasItsOwnRoomTest) {
  DriverTable driver = StereoDriver();
  Start(SlowSong(), driver);
  const uint16_t w = outputRing.writePos.load();
  ASSERT_EQ(w, 1640);  // the first tick still at 125 BPM
  struct Case {
    int readFromWrite;
    uint16_t renders;
  } cases[] = {{1603, 0},  {0, 0},    {1604, 1604}, {1603, 0}, {1, 0},      {1604, 1604},
               {-1, 1600}, {1599, 0}, {1600, 1600}, {1603, 0}, {1604, 1604}};
  for (const Case& c : cases) {
    outputRing.writePos.store(w);
    outputRing.readPos.store(static_cast<uint16_t>((w + c.readFromWrite) & kRingMask));
    const uint16_t next = PassBytes();
    FillRing();
    const auto n = static_cast<uint16_t>((outputRing.writePos.load() - w) & kRingMask);
    EXPECT_EQ(n, c.renders) << "readPos at writePos + " << c.readFromWrite;
    if (n != 0) {
      EXPECT_EQ(n, next);
    }
  }
}

}  // namespace
