#include <gtest/gtest.h>

#include <random>

#include "Fixture.h"
#include "music/LeveledSample.h"
#include "MixerReference.h"

namespace {

using namespace music;
using testmod::Module;
using testmod::PlayerTest;

TEST(StepTable, FollowsTheAmigaClockAtTheMixingRate) {
  mixRate10 = 4100;  // c = 5727274 div 4100 = 1396
  BuildStepTable();
  EXPECT_EQ(stepTable[428], 208);
  EXPECT_EQ(stepTable[856], 104);
  EXPECT_EQ(stepTable[11], 8122);  // 1396 x 64 = 89344, div 11
  for (int p = 0; p <= 10; ++p) EXPECT_EQ(stepTable[p], 0) << p;
  // At 2 kHz the short periods step faster than 16 bits can say.
  mixRate10 = 200;
  BuildStepTable();
  EXPECT_EQ(stepTable[11], 65535);
  EXPECT_EQ(stepTable[6886], 266);  // c = 28636: 1832704 div 6886
  mixRate10 = 1860;
}

TEST(VolumeTable, RowsAndSilentSums) {
  // The row of channel volume 64 at full master volume is 63; volume 1 gives the silent row.
  EXPECT_EQ(VolumeRow(64, 255, 255), 63);
  EXPECT_EQ(VolumeRow(1, 255, 255), 0);
  EXPECT_EQ(VolumeRow(63, 0, 255), 0);  // muted

  BuildVolumeTableDivided(4);
  EXPECT_EQ(4 * volumeTable[0][0], 128);
  EXPECT_EQ(volumeTable[64][0x7F], 63);  // +127 at full volume: 255 div 4
  EXPECT_EQ(volumeTable[64][0x80], 0);   // -128

  BuildVolumeTableScaled(4);
  EXPECT_EQ(mixShift, 2);
  EXPECT_EQ((4 * volumeTable[0][0]) >> mixShift, 128);
  EXPECT_EQ(volumeTable[32][0x40], 160);  // (64 * 32) >> 6 = 32 above silence

  // Six channels: k = 2, f = 1024 div 6 = 170.
  BuildVolumeTableScaled(6);
  EXPECT_EQ(mixShift, 2);
  EXPECT_EQ(volumeTable[0][0], 85);
  EXPECT_EQ(volumeTable[63][0xC0], 43);  // -64 at row 63: 63 below silence, 65 x 170 div 256
}

TEST(SetTempo, TickSizesAtFortyOneKilohertz) {
  mixRate10 = 4100;
  SetTempoMono(125);
  EXPECT_EQ(outputRing.chunkBytes.load(), 820);
  SetTempoDouble(125);
  EXPECT_EQ(outputRing.chunkBytes.load(), 1640);
  mixRate10 = 2050;  // the speaker halves the rate in its Init
  SetTempoDouble(125);
  EXPECT_EQ(outputRing.chunkBytes.load(), 816);
  mixRate10 = 4100;
  SetTempoMono(32);  // 3203 + 1, already a multiple of 4
  EXPECT_EQ(outputRing.chunkBytes.load(), 3204);
  mixRate10 = 1860;
}

// A constant +64 sample at volume 63 on channel 0, -32 on channel 1, the rest silent, so
// every byte of a tick has one known value. The first is too long to count as a steady
// loop and is stepped through byte by byte; the second is taken as one value.
Module SteadyChord(int channels) {
  Module m(channels);
  m.samples[0] = testmod::Constant(64, 128);
  m.samples[1] = testmod::Constant(-32, 32);
  m.Cell(0, 0, 0, 428, 1);
  m.Cell(0, 0, 1, 428, 2);
  return m;
}

struct LayoutCase {
  const char* name;
  int channels;
  MusicResult (*init)();
  void (*render)();
  void (*setTempo)(uint8_t);
  uint16_t tickBytes;
  uint8_t even, odd;  // expected bytes at even and odd ring offsets
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class Layout : public PlayerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, FirstTickHoldsTheMixedChord) {
  const LayoutCase& c = GetParam();
  DriverTable driver = {kDeviceBlaster,
                        MakeTemplate("$"),
                        c.init,
                        testmod::NoAction,
                        testmod::NoAction,
                        c.render,
                        c.setTempo,
                        MixerChannelLevel,
                        0,
                        0,
                        0};
  Start(SteadyChord(c.channels), driver);
  EXPECT_EQ(outputRing.writePos.load(), c.tickBytes);
  EXPECT_EQ(outputRing.readPos.load(), 0);
  for (uint32_t i = 0; i < c.tickBytes; ++i) {
    ASSERT_EQ(RingAt(i), i % 2 == 0 ? c.even : c.odd) << "offset " << i;
  }
  for (uint32_t i = c.tickBytes; i < kRingBytes; ++i) ASSERT_EQ(RingAt(i), 0) << "offset " << i;
}

// Samples of random bytes, looped and unlooped, beside the one-byte loops the renderer
// takes as one value: sample 4 repeats 17, sample 6 is two bytes long.
Module RandomSamples(int channels, std::mt19937& rng) {
  Module m(channels);
  for (int s = 0; s < 8; ++s) {
    testmod::Sample& smp = m.samples[s];
    const auto length = static_cast<size_t>(s == 5 ? 2 : 2 * (1 + rng() % 400));
    for (size_t i = 0; i < length; ++i) smp.data.push_back(static_cast<int8_t>(s == 3 ? 17 : rng() & 0xFF));
    smp.repeatWords = s % 2 == 1 ? static_cast<uint16_t>(1 + rng() % (length / 2)) : uint16_t{0};
    smp.volume = static_cast<uint8_t>(rng() % 65);
  }
  return m;
}

void KeepTheChannel(Channel&) {}

// Each tick starts from random channel states (muted, quieter master volume, periods
// below 11 and of more than a byte a sample, positions past the end, every kind of loop)
// and must come out as the plain per-sample arithmetic gives it: positions, ring bytes and
// carry plane. Every other tick goes through the vector kernel, where the processor has it.
TEST_P(Layout, RandomTicksMatchTheSampleBySampleArithmetic) {
  const LayoutCase& c = GetParam();
  DriverTable driver = {kDeviceBlaster,
                        MakeTemplate("$"),
                        c.init,
                        testmod::NoAction,
                        testmod::NoAction,
                        c.render,
                        c.setTempo,
                        MixerChannelLevel,
                        0,
                        0,
                        0};
  std::mt19937 rng(static_cast<uint32_t>(c.channels * 16 + c.tickBytes));
  Start(RandomSamples(c.channels, rng), driver);
  const bool stereo = c.render == RenderTickBlasterPro;
  const bool twoBytes = stereo || c.render == RenderTickSpeaker;
  const bool scaled = c.init != testmod::InitDivided && c.init != testmod::InitSpeaker;
  const int perSide = stereo ? (c.channels + 1) / 2 : c.channels;
  const int shift = scaled ? mixref::Shift(perSide) : 0;
  const struct KeepKernel {
    bool was = vectorMixing;
    ~KeepKernel() { vectorMixing = was; }
  } keep;
  const bool vectors = keep.was;
  for (int trial = 0; trial < 60; ++trial) {
    vectorMixing = vectors && trial % 2 == 1;
    // From 125 BPM up a tick stays inside the loop tail at every period the song can have.
    c.setTempo(static_cast<uint8_t>(125 + rng() % 131));
    const uint8_t master = trial % 4 == 0 ? static_cast<uint8_t>((rng() % 64) * 4) : 255;
    masterVolume.store(master);
    const uint16_t bytes = outputRing.chunkBytes.load();
    const uint32_t samples = twoBytes ? bytes / 2u : bytes;
    std::vector<uint32_t> sums[2] = {std::vector<uint32_t>(samples), std::vector<uint32_t>(samples)};
    std::vector<std::pair<uint32_t, uint32_t>> ends;
    for (int ch = 0; ch < c.channels; ++ch) {
      Channel& channel = channels[ch];
      const SampleEntry& e = song.samples[rng() % 9];
      channel.handler = KeepTheChannel;
      channel.block = e.block;
      channel.length = e.length;
      channel.loopLength = e.loopLength;
      const auto kind = static_cast<uint32_t>(rng() % 5);
      channel.period = static_cast<uint16_t>(kind == 0 ? rng() % 11 : kind == 1 ? 28 + rng() % 60 : 28 + rng() % 6821);
      channel.volume = static_cast<uint8_t>(rng() % 64);
      channel.enableMask.store(rng() % 5 == 0 ? 0 : 255);
      channel.position = static_cast<uint16_t>(rng() % (4u * e.length));
      channel.fraction = static_cast<uint16_t>(rng());

      uint32_t pos = channel.position;
      uint32_t frac = channel.fraction;
      while (pos > e.length) pos -= e.loopLength;
      const int row = mixref::Row(channel.volume, channel.enableMask.load(), master);
      const uint16_t step = mixref::Step(channel.period, mixRate10);
      for (uint32_t j = 0; j < samples; ++j) {
        pos += step >> 10;
        frac += (step & 1023u) << 6;
        sums[stereo ? ch & 1 : 0][j] +=
            static_cast<uint32_t>(mixref::Entry(row, static_cast<int8_t>(e.block[pos]), scaled, perSide));
        pos += frac >> 16;
        frac &= 0xFFFF;
      }
      ends.push_back({pos, frac});
    }
    sequencer.tickCounter = 255;  // no row is read: the states above are the tick
    const uint16_t start = outputRing.writePos.load();
    outputRing.readPos.store(static_cast<uint16_t>((start - 1) & kRingMask));
    FillRing();
    ASSERT_EQ(outputRing.writePos.load(), (start + bytes) & kRingMask) << "trial " << trial;
    for (int ch = 0; ch < c.channels; ++ch) {
      ASSERT_EQ(channels[ch].position, ends[ch].first) << "trial " << trial << " channel " << ch;
      ASSERT_EQ(channels[ch].fraction, ends[ch].second) << "trial " << trial << " channel " << ch;
    }
    for (uint32_t j = 0; j < samples; ++j) {
      for (int side = 0; side < (twoBytes ? 2 : 1); ++side) {
        const uint32_t sum = sums[stereo ? side : 0][j];
        const uint32_t at = (start + (twoBytes ? 2 * j + side : j)) & kRingMask;
        ASSERT_EQ(RingAt(at), static_cast<uint8_t>(sum >> shift)) << "trial " << trial << " sample " << j;
        if (scaled) {
          ASSERT_EQ(outputRing.carry[at], static_cast<uint8_t>(sum >> 8)) << "trial " << trial;
        }
      }
    }
  }
}

// Channel contributions at row 62: +64 gives 190, -32 gives 97, silence 128 (scaled by f
// where n is not a power of two, divided by n for speaker and AdLib).
INSTANTIATE_TEST_SUITE_P(
    Mixer, Layout,
    ::testing::Values(
        LayoutCase{"Blaster4", 4, testmod::InitScaled, RenderTickBlaster, SetTempoMono, 820, 135, 135},
        LayoutCase{"Dac6", 6, testmod::InitScaled, RenderTickDac, SetTempoMono, 820, 132, 132},
        LayoutCase{"BlasterPro4", 4, testmod::InitStereo, RenderTickBlasterPro, SetTempoDouble, 1640, 159, 112},
        LayoutCase{"BlasterPro6", 6, testmod::InitStereo, RenderTickBlasterPro, SetTempoDouble, 1640, 148, 117},
        LayoutCase{"Speaker6", 6, testmod::InitSpeaker, RenderTickSpeaker, SetTempoDouble, 816, 131, 131},
        LayoutCase{"Adlib4", 4, testmod::InitDivided, RenderTickAdlib, SetTempoMono, 820, 135, 135},
        LayoutCase{"Adlib6", 6, testmod::InitDivided, RenderTickAdlib, SetTempoMono, 820, 131, 131}),
    [](const ::testing::TestParamInfo<LayoutCase>& c) { return std::string(c.param.name); });

TEST_F(PlayerTest, CarryPlaneHoldsTheHighByteOfEachSum) {
  DriverTable driver = testmod::MonoDriver();
  Start(SteadyChord(4), driver);
  // 190 + 97 + 128 + 128 = 543 = 0x21F
  EXPECT_EQ(outputRing.carry[0], 2);
  EXPECT_EQ(outputRing.carry[819], 2);
  EXPECT_EQ(outputRing.bytes[0], 135);  // 0x21F >> 2
}

// The renderer keeps each channel's sample bytes through its volume row from tick to tick;
// a table rebuilt under a playing song, with every row where it was, is heard at the next
// tick all the same.
TEST_F(PlayerTest, RebuiltVolumeTableIsHeardAtTheNextTick) {
  DriverTable driver = testmod::MonoDriver();
  Start(SteadyChord(4), driver);
  BuildVolumeTableScaled(3);
  const uint16_t start = outputRing.writePos.load();
  Tick();
  // Row 62, f = 512 div 3: +64, -32 and two silent channels.
  const int sum = mixref::Entry(62, 64, true, 3) + mixref::Entry(62, -32, true, 3) + 2 * mixref::Entry(62, 0, true, 3);
  for (uint32_t i = 0; i < 820; ++i) ASSERT_EQ(RingAt(start + i), static_cast<uint8_t>(sum >> 1)) << "offset " << i;
}

// A falling saw that loops, so the order of the bytes shows.
Module Saw() {
  Module m(4);
  testmod::Sample s;
  for (int i = 0; i < 256; ++i) s.data.push_back(static_cast<int8_t>(127 - i));
  s.repeatWords = 128;
  m.samples[0] = s;
  m.Cell(0, 0, 0, 300, 1);
  return m;
}

// What the renderer keeps of a channel's leveled bytes follows the channel: moved back to
// before them but not clear of them, and switched to another sample at the same row. The
// rebuilt table leaves its old entries behind the kept range, where a stale read would
// find them.
TEST_F(PlayerTest, LeveledBytesFollowTheChannel) {
  Module m = Saw();
  testmod::Sample rising;
  for (int i = 0; i < 256; ++i) rising.data.push_back(static_cast<int8_t>(i - 128));
  rising.repeatWords = 128;
  m.samples[1] = rising;
  DriverTable driver = testmod::MonoDriver();
  Start(m, driver);
  BuildVolumeTableScaled(3);
  const int row = mixref::Row(channels[0].volume, 255, 255);
  const uint16_t step = mixref::Step(channels[0].period, mixRate10);
  const struct {
    int sample;
    uint16_t position;
  } moves[] = {{0, 100}, {0, 20}, {1, 20}};
  for (const auto& move : moves) {
    const SampleEntry& e = song.samples[move.sample];
    channels[0].block = e.block;
    channels[0].length = e.length;
    channels[0].loopLength = e.loopLength;
    channels[0].position = move.position;
    channels[0].fraction = 0;
    const uint16_t start = outputRing.writePos.load();
    Tick();
    uint32_t pos = move.position;
    uint32_t frac = 0;
    for (uint32_t j = 0; j < 820; ++j) {
      pos += step >> 10;
      frac += (step & 1023u) << 6;
      const int sum =
          mixref::Entry(row, static_cast<int8_t>(e.block[pos]), true, 3) + 3 * mixref::Entry(row, 0, true, 3);
      ASSERT_EQ(RingAt(start + j), static_cast<uint8_t>(sum >> 1))
          << "sample " << move.sample + 1 << " from " << move.position << ", output sample " << j;
      pos += frac >> 16;
      frac &= 0xFFFF;
    }
  }
}

// A song loaded into the blocks the last one had: nothing leveled from the old bytes is
// played for the new ones.
TEST_F(PlayerTest, AnotherSongInTheSameBlocksIsLeveledAfresh) {
  BuildVolumeTableScaled(3);
  const uint8_t* vol = volumeTable[62].data();
  Load(Saw());
  const uint8_t* block = song.samples[0].block;
  ASSERT_EQ(LeveledBytes(0, 62, block, 0, 256)[10], vol[block[10]]);
  Module other = Saw();
  for (int8_t& b : other.samples[0].data) b = static_cast<int8_t>(b / 2);
  Load(other);
  ASSERT_EQ(song.samples[0].block, block) << "the case needs the new song in the old block";
  const uint8_t* kept = LeveledBytes(0, 62, block, 0, 256);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(kept[i], vol[block[i]]) << "byte " << i;
}

int moveTo = 0;
MusicResult InitAtOffset() {
  outputRing.writePos.store(static_cast<uint16_t>(moveTo));
  return testmod::InitScaled();
}

TEST_F(PlayerTest, TickPastTheRingEndContinuesAtZero) {
  DriverTable plain = testmod::MonoDriver();
  Start(Saw(), plain);
  std::vector<uint8_t> reference(outputRing.bytes, outputRing.bytes + 820);
  ResetPlayer();
  ClearDriverList();

  moveTo = 4000;
  DriverTable moved = testmod::MonoDriver();
  moved.Init = InitAtOffset;
  Start(Saw(), moved);
  EXPECT_EQ(outputRing.writePos.load(), (4000 + 820) % 4096);
  for (uint32_t j = 0; j < 820; ++j) ASSERT_EQ(RingAt(4000 + j), reference[j]) << j;
  EXPECT_NE(reference[0], reference[100]);
}

TEST_F(PlayerTest, RoomTestKeepsTheReadRangeFree) {
  DriverTable driver = testmod::MonoDriver();
  Start(SteadyChord(4), driver);
  const uint16_t w = outputRing.writePos.load();  // 820
  struct Case {
    int readFromWrite;
    bool renders;
  } cases[] = {{0, false}, {1, false}, {819, false}, {820, true}, {-1, true}, {-3000, true}};
  for (const Case& c : cases) {
    outputRing.writePos.store(w);
    outputRing.readPos.store(static_cast<uint16_t>((w + c.readFromWrite) & kRingMask));
    FillRing();
    EXPECT_EQ(outputRing.writePos.load() != w, c.renders) << "readPos at writePos + " << c.readFromWrite;
  }
}

// Lead 0 means the output side has played everything rendered: a gap the host reports.
TEST_F(PlayerTest, OutputTickRendersOnlyInsideTheLeadWindow) {
  DriverTable driver = testmod::MonoDriver();
  Start(SteadyChord(4), driver);
  const uint16_t w = outputRing.writePos.load();
  struct Case {
    int lead;
    bool renders;
    bool underrun;
  } cases[] = {{0, false, true},    {1, true, false},     {820, true, false},
               {1640, true, false}, {1641, false, false}, {3000, false, false}};
  for (const Case& c : cases) {
    outputRing.writePos.store(w);
    outputRing.readPos.store(static_cast<uint16_t>((w - c.lead) & kRingMask));
    const uint32_t before = interruptCount.load();
    const uint64_t underrunsBefore = pc::Current().outputUnderruns;
    {
      pc::InterruptsOff entry;
      OutputTick();
    }
    EXPECT_EQ(interruptCount.load(), before + 1);
    EXPECT_EQ(outputRing.writePos.load() != w, c.renders) << "lead " << c.lead;
    EXPECT_EQ(pc::Current().outputUnderruns - underrunsBefore, c.underrun ? 1u : 0u) << "lead " << c.lead;
  }
}

uint16_t writeSeenInside = 0;
bool nestedRendered = false;
void RenderWithNestedFill() {
  // An output interrupt that reaches FillRing while this pass renders.
  const uint16_t before = outputRing.writePos.load();
  outputRing.readPos.store(static_cast<uint16_t>((before - 1) & kRingMask));
  FillRing();
  nestedRendered = outputRing.writePos.load() != before;
  writeSeenInside = before;
  RenderTickBlaster();
}

TEST_F(PlayerTest, FillRingGuardTurnsAwayANestedPass) {
  DriverTable driver = testmod::MonoDriver();
  driver.RenderTick = RenderWithNestedFill;
  Start(SteadyChord(4), driver);
  EXPECT_FALSE(nestedRendered);
  EXPECT_EQ(outputRing.writePos.load(), 820);
  EXPECT_FALSE(producerGuard.load());
  // The guard is free again: the next pass renders.
  Tick();
  EXPECT_FALSE(nestedRendered);
  EXPECT_EQ(outputRing.writePos.load(), 1640);
}

TEST_F(PlayerTest, PollingBeforeOutputFillsUpToTheRoomTest) {
  DriverTable driver = testmod::MonoDriver();
  Start(SteadyChord(4), driver);
  // readPos stays 0: ticks at 820, 1640, 2460 fit; the one at 3280 would reach offset 0.
  for (int i = 0; i < 10; ++i) PollPlayer();
  EXPECT_EQ(outputRing.writePos.load(), 3280);
}

// A sample too short for the tail at a slow tempo and low rate must not be read past its
// block: the renderer folds the position back into the loop.
TEST_F(PlayerTest, SlowTicksStayInsideTheSampleBlock) {
  Module m(4);
  m.samples[0] = testmod::Constant(100, 64);
  m.Cell(0, 0, 0, 28, 1, 15, 32);  // highest pitch, and tempo 32
  m.Cell(0, 0, 1, 28, 1);
  Load(m);
  DriverTable driver = testmod::MonoDriver();
  RegisterDriver(driver);
  ASSERT_FALSE(StartPlayer(800, kDeviceBlaster, 0, 0, 0).failed);
  for (int i = 0; i < 8; ++i) Tick();
  EXPECT_EQ(outputRing.chunkBytes.load(), 624);  // 800 x 25 div 32 + 1 = 626, rounded down to 4
  EXPECT_LE(channels[0].position, channels[0].length + kReadableTail - 1);
  // Still the loop's value, not whatever lay behind the block: +100 at row 62 is 224, and
  // (224 + 224 + 128 + 128) >> 2 is 176.
  EXPECT_EQ(RingAt(outputRing.writePos.load() - 1u), 176);
}

}  // namespace

namespace reference {

// The renderer's arithmetic done the slow way: per output sample a whole step, the
// fraction, the byte read before the fraction's carry, the loop wrap once per tick.
struct Voice {
  std::vector<int8_t> data;  // one loop of the sample, which loops over all of it
  uint16_t step;
  int volumeRow;
  uint32_t pos = 0;
  uint16_t frac = 0;

  int Next() {
    pos += step >> 10;
    const uint32_t sum = frac + ((step & 1023u) << 6);
    frac = static_cast<uint16_t>(sum);
    const int s = data[pos % data.size()];
    pos += sum >> 16;
    return ((s * volumeRow) >> 6) + 128;
  }
  void WrapOncePerTick() {
    while (pos > data.size()) pos -= static_cast<uint32_t>(data.size());
  }
};

}  // namespace reference

TEST_F(PlayerTest, RenderingMatchesTheSampleBySampleArithmetic) {
  // At 8 kHz the steps have whole and fractional parts; two saws of different length and
  // pitch run past their ends into the loop tail and wrap.
  Module m(4);
  testmod::Sample a, b;
  for (int i = 0; i < 256; ++i) a.data.push_back(static_cast<int8_t>(127 - i));
  for (int i = 0; i < 100; ++i) b.data.push_back(static_cast<int8_t>(i * 2 - 100));
  a.repeatWords = 128;
  b.repeatWords = 50;
  b.volume = 40;
  m.samples[0] = a;
  m.samples[1] = b;
  m.Cell(0, 0, 0, 320, 1);  // periods of the note table, which the loader keeps
  m.Cell(0, 0, 1, 113, 2);
  Load(m);
  DriverTable driver = testmod::MonoDriver();
  RegisterDriver(driver);
  ASSERT_FALSE(StartPlayer(800, kDeviceBlaster, 0, 0, 0).failed);

  // c = 5727274 div 800 = 7159; 7159 x 64 = 458176, div 320 and div 113. The rows of
  // volumes 63 and 40 at master volume 255.
  reference::Voice va{a.data, 1431, 62};
  reference::Voice vb{b.data, 4054, 39};
  ASSERT_EQ(va.step >> 10, 1u);
  ASSERT_EQ(vb.step >> 10, 3u);
  const uint16_t bytes = outputRing.chunkBytes.load();  // 160
  for (int tick = 0; tick < 4; ++tick) {
    if (tick > 0) Tick();
    const uint32_t start = (outputRing.writePos.load() - bytes) & kRingMask;
    va.WrapOncePerTick();
    vb.WrapOncePerTick();
    for (uint32_t j = 0; j < bytes; ++j) {
      const int expected = (va.Next() + vb.Next() + 128 + 128) >> 2;
      ASSERT_EQ(RingAt(start + j), expected) << "tick " << tick << " sample " << j;
    }
  }
}
