// The older build's speaker and DAC drivers on the virtual PC: the timer count from the
// rate value, the halved tick, the ring's bytes in order under intro_b's polls, the
// speaker's level table for signed bytes, the previous timer handler after a plain
// countdown, automatic end-of-interrupt, and the clock at Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/OlderRig.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/drivers/Dac.h"
#include "music/drivers/Speaker.h"
#include "pc/Bios.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

using namespace music;
using musictest::Cell;
using musictest::TestModule;
using musictest::TestSample;

using olderrig::BusySong;
using olderrig::Config;
using olderrig::Hundredths;
using olderrig::rendered;
using olderrig::Rig;

// One sample of one repeated byte, played at full volume on `playing` channels.
TestModule SteadySong(int playing) {
  TestModule mod;
  mod.samples = {TestSample{32, 64, 0, 16}};
  for (int c = 0; c < playing; ++c) mod.Put(0, 0, c, Cell(428, 1));
  return mod;
}

struct TimingCase {
  const char* name;
  SoundDevice device;
  std::vector<std::string> environment;
  uint16_t port;
  uint16_t rateValue;  // after Init
  uint16_t count;      // timer clocks per byte
  uint16_t every;      // interrupts per call of the previous handler
};
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class OlderTimerTiming : public ::testing::TestWithParam<TimingCase> {};

// 410 gives r = 2255 and a tick of 1644 bytes, which both halve to 822; the DAC's count
// is 65536 div 2255 = 29, the speaker's (65536 div 1127) div 2 = 29. For five seconds of
// intro_b's polls the output never reaches writePos, the previous handler runs once per
// `every` interrupts, and after Stop the clock shows the time that passed.
TEST_P(OlderTimerTiming, CountTickAndClock) {
  const TimingCase& c = GetParam();
  Rig rig(Config(c.environment), c.device == kDeviceDac ? &dacDriver : &speakerDriver);
  ASSERT_FALSE(rig.Start(BusySong(), c.device, c.port, 0).failed);
  EXPECT_EQ(rateValue, c.rateValue);
  EXPECT_EQ(outputRing.chunkBytes.load(), 822);
  const pc::FarPointer bios = rig.machine.Vector(0x08);
  const uint8_t mask = rig.machine.pic.Mask(0);
  const uint32_t before = Hundredths();
  const uint32_t biosBefore = pc::BiosTicks(rig.machine.memory);
  const uint64_t start = pc::Now();
  StartOutput();
  PollPlayer();
  EXPECT_EQ(rig.machine.timer.Count(0), c.count);
  EXPECT_TRUE(rig.machine.pic.AutoEoi(0));
  EXPECT_NE(rig.machine.Vector(0x08), bios);
  EXPECT_TRUE(rig.PlayFrames(350));
  EXPECT_EQ(rig.machine.outputUnderruns, 0u);
  EXPECT_EQ(pc::BiosTicks(rig.machine.memory) - biosBefore, interruptCount.load() / c.every);
  StopOutput();
  EXPECT_EQ(rig.machine.timer.Count(0), 65536u);
  EXPECT_FALSE(rig.machine.pic.AutoEoi(0));
  EXPECT_EQ(rig.machine.Vector(0x08), bios);
  EXPECT_EQ(rig.machine.pic.Mask(0), mask);
  const double played = static_cast<double>(pc::Now() - start) / pc::kPitHz * 100;
  EXPECT_NEAR(static_cast<double>(Hundredths() - before), played, 12.0);
}

INSTANTIATE_TEST_SUITE_P(Older, OlderTimerTiming,
                         ::testing::Values(TimingCase{"Dac", kDeviceDac, {"DAC=1"}, 1, 2255, 29, 2255},
                                           TimingCase{"Speaker", kDeviceSpeaker, {}, 0, 1127, 29, 2254}),
                         [](const ::testing::TestParamInfo<TimingCase>& c) { return std::string(c.param.name); });

// Every timer period the DAC sounds the next ring byte: exactly what the mixer rendered,
// the signed sums plus 128, for three seconds of intro_b's polls.
TEST(OlderDac, PlaysTheRenderedBytes) {
  Rig rig(Config({"DAC=1"}), &dacDriver);
  ASSERT_FALSE(rig.Start(BusySong(), kDeviceDac, 1, 0).failed);
  EXPECT_EQ(dacOutputPort, 0x378);
  StartOutput();
  PollPlayer();
  rig.PlayFrames(210);
  rig.machine.RenderSound();
  const std::vector<pc::SoundRun> runs = rig.machine.dac->stream.Take();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].rate, (pc::SoundRate{pc::kPitHz, 29}));
  std::vector<uint8_t> played;
  for (int16_t s : runs[0].samples) played.push_back(pc::SoundStream::ToUnsigned8(s));
  ASSERT_GE(played.size(), 2u * 41000);
  // The handler moves readPos on before it reads, so the first byte heard is ring byte 1.
  ASSERT_LE(played.size() + 1, rendered.size());
  const auto [p, q] = std::mismatch(played.begin(), played.end(), rendered.begin() + 1);
  EXPECT_EQ(p, played.end()) << "first difference at byte " << (p - played.begin());
  EXPECT_GT(std::count_if(played.begin(), played.end(), [](uint8_t b) { return b != 128; }),
            static_cast<long>(played.size() / 2));
}

TEST(OlderDac, NoPrinterPortFails) {
  pc::MachineConfig config = Config({"DAC=2"});
  config.printerPorts = {0x378};
  Rig rig(config, &dacDriver);
  EXPECT_EQ(rig.Start(BusySong(), kDeviceDac, 2, 0).code, kErrNoPrinterPort);
}

struct DutyCase {
  const char* name;
  int8_t sample;  // of every channel that plays
  int playing;
  uint8_t level;  // pulse clocks: the level table at the signed byte's swapped index
};
void PrintTo(const DutyCase& c, std::ostream* os) { *os << c.name; }

class OlderSpeakerDuty : public ::testing::TestWithParam<DutyCase> {};

// The ring holds the signed sums ((s x 63) >> 6) / 4 per playing channel, 0 per silent
// one, and the level table is read with its halves swapped: silence (0) gives 32, half of
// the 64-clock period that the default rate (186: r = 1023, halved to 511) gives.
TEST_P(OlderSpeakerDuty, SignedBytesThroughTheSwappedTable) {
  const DutyCase& c = GetParam();
  Rig rig(Config({}), &speakerDriver);
  ASSERT_FALSE(rig.Start(SteadySong(c.playing), kDeviceSpeaker, 0, 0, 0).failed);
  for (int i = 0; i < song.samples[0].length + 764; ++i) song.samples[0].block[i] = static_cast<uint8_t>(c.sample);
  StartOutput();
  EXPECT_EQ(rig.machine.timer.Count(0), 64u);
  rig.PlayFrames(4);
  rig.machine.RenderSound();
  (void)rig.machine.speaker.stream.Take();
  rig.PlayFrames(14);
  rig.machine.RenderSound();
  std::vector<int16_t> samples;
  for (const pc::SoundRun& run : rig.machine.speaker.stream.Take()) {
    samples.insert(samples.end(), run.samples.begin(), run.samples.end());
  }
  ASSERT_GT(samples.size(), 3000u);
  const auto expected = static_cast<int16_t>((64 - c.level) * pc::PcSpeaker::kFullLevel / 64);
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], expected) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(Levels, OlderSpeakerDuty,
                         ::testing::Values(DutyCase{"Silence", 0, 1, 32},    // byte 0: index 128
                                           DutyCase{"Low", -128, 1, 54},     // byte -31: index 97
                                           DutyCase{"High", 127, 1, 11},     // byte 31: index 159
                                           DutyCase{"Loudest", 127, 4, 1}),  // byte 124: index 252
                         [](const ::testing::TestParamInfo<DutyCase>& c) { return std::string(c.param.name); });

}  // namespace
