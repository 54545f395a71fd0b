// The Ultrasound driver against the GF1 model: what it finds and uploads, the records the
// producer queues, what each phase of its timer handler writes and when, the sides the
// channels play on, and the BIOS clock that its handler keeps going.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/SyntheticModule.h"
#include "music/DeviceSettings.h"
#include "music/Detect.h"
#include "music/DriverTable.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Setup.h"
#include "music/drivers/Ultrasound.h"
#include "pc/Bios.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

using namespace music;
using testmod::Module;

constexpr const char* kUltrasnd = "ULTRASND=240,1,1,11,7";

pc::MachineConfig Config(uint32_t memoryKb, const std::vector<std::string>& environment) {
  pc::MachineConfig c;
  c.defaultCard = false;
  c.environment = environment;
  c.ultrasoundMemoryKb = memoryKb;
  return c;
}

// A machine with an Ultrasound of this much memory and the driver registered.
class Rig {
public:
  explicit Rig(uint32_t memoryKb = 1024, const std::vector<std::string>& environment = {kUltrasnd})
      : machine(Config(memoryKb, environment)),
        use(machine) {
    ResetPlayer();
    ClearDriverList();
    RegisterUltrasound();
  }
  ~Rig() {
    StopOutput();
    ResetPlayer();
    ClearDriverList();
    FreeModule();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  MusicResult Start(const Module& m) {
    const std::vector<uint8_t> bytes = m.Bytes();
    EXPECT_FALSE(LoadModule(bytes.data(), bytes.size()).failed);
    return StartPlayer(4100, kDeviceUltrasound, 0x240, 11, 1);
  }

  pc::Gf1& Card() { return *machine.ultrasound; }

  // Idles until the handler has just run the phase that leaves `phaseB` as given.
  void UntilPhase(bool phaseB) {
    for (int i = 0; i < 100000 && ultrasoundState.phaseB != phaseB; ++i) pc::Idle();
    ASSERT_EQ(ultrasoundState.phaseB, phaseB);
  }

  // The card's left and right output from now until `clocks` later, frame by frame.
  void Listen(uint64_t clocks, std::vector<int16_t>& left, std::vector<int16_t>& right) {
    machine.RenderSound();
    Card().stream.Take();
    pc::IdleUntil(pc::Now() + clocks);
    machine.RenderSound();
    for (const pc::SoundRun& run : Card().stream.Take()) {
      for (size_t i = 0; i + 1 < run.samples.size(); i += 2) {
        left.push_back(run.samples[i]);
        right.push_back(run.samples[i + 1]);
      }
    }
  }

  pc::Machine machine;
  pc::ScopedMachine use;
};

// Channel c plays sample c + 1, a loop of one byte value each, from the first row on;
// channels not in `playing` stay silent.
Module ConstantSong(const std::vector<int>& playing, const int8_t values[4]) {
  Module m(4);
  for (int c = 0; c < 4; ++c) m.samples[c] = testmod::Constant(values[c]);
  for (int c : playing) m.Cell(0, 0, c, 428, static_cast<uint8_t>(c + 1));
  return m;
}

// Four samples of these sizes on four channels.
Module SizedSong(const std::vector<size_t>& sizes) {
  Module m(4);
  for (size_t i = 0; i < sizes.size(); ++i) {
    testmod::Sample& s = m.samples[i];
    for (size_t k = 0; k < sizes[i]; ++k) s.data.push_back(static_cast<int8_t>(k * 37 + i));
    s.repeatWords = static_cast<uint16_t>(std::min<size_t>(sizes[i] / 4, 1000));
  }
  for (int c = 0; c < 4; ++c) m.Cell(0, 0, c, 428, static_cast<uint8_t>(c % sizes.size() + 1));
  return m;
}

TEST(GusVolumeTable, EntriesAreTheExponentAndMantissaOf7Plus4Row) {
  struct Case {
    int row;
    uint16_t entry;
  };
  // v = 7 + 4 row; exponent 7 + floor(log2 v), mantissa the 8 bits below v's top one.
  for (const Case& c :
       {Case{0, 0x9C00}, Case{1, 0xA600}, Case{2, 0xAE00}, Case{32, 0xE0E0}, Case{63, 0xF030}, Case{65, 0xF0B0}}) {
    EXPECT_EQ(kGusVolumeTable[c.row], c.entry) << c.row;
  }
  // Its gain grows as 7 + 4 row: the mixer's rows in the GF1's logarithmic scale.
  for (int row = 0; row < kGusVolumeRows; ++row) {
    const double gain = static_cast<double>(pc::Gf1::Gain(kGusVolumeTable[row])) / (1 << 24);
    EXPECT_NEAR(gain, (7 + 4 * row) / 512.0, 1e-9) << row;
  }
}

TEST(UltrasoundInit, FindsTheMemoryUploadsTheSamplesAndSetsTheRate) {
  Rig rig(512);
  ASSERT_FALSE(rig.Start(SizedSong({300, 5000, 64})).failed);
  EXPECT_EQ(ultrasoundState.memorySize, 512u * 1024);
  EXPECT_EQ(ultrasoundDriver.port, 0x343);  // the register-select port
  EXPECT_EQ(ultrasoundDriver.irq, 0);       // the driver runs on the timer
  EXPECT_EQ(rig.Card().ActiveVoices(), 14);
  EXPECT_EQ(mixRate10, 4410);
  EXPECT_EQ(outputRing.chunkBytes.load(), 4 * 32);
  EXPECT_EQ(ultrasoundState.tickCount, 23863u);  // 125 BPM
  EXPECT_EQ(ultrasoundState.secondPhaseCount, 22670u);
  // Each sample lies at its address with the loop tail a voice can run into, one after
  // the other; every empty entry shares one silent copy.
  uint32_t expectedAddress = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const SampleEntry& e = song.samples[i];
    EXPECT_EQ(ultrasoundState.sampleAddresses[i], expectedAddress);
    const uint32_t bytes = e.length + 2676u;
    for (uint32_t k = 0; k < bytes; ++k) {
      ASSERT_EQ(rig.Card().MemoryAt(expectedAddress + k), e.block[k]) << k;
    }
    expectedAddress += bytes;
  }
  EXPECT_EQ(ultrasoundState.sampleAddresses[3], expectedAddress);
  for (int i = 4; i < kMaxSamples; ++i) EXPECT_EQ(ultrasoundState.sampleAddresses[i], expectedAddress) << i;
  EXPECT_EQ(rig.Card().MemoryAt(expectedAddress + 2707), 0);
}

TEST(UltrasoundInit, FailsWithoutMemoryAndWhenTheSamplesDoNotFit) {
  struct Case {
    const char* name;
    uint32_t memoryKb;
    std::vector<size_t> sizes;
    uint16_t code;  // 0: it fits
    uint32_t found;
  };
  const Case cases[] = {
      {"no memory", 0, {64}, kErrNoUltrasoundMemory, 0},
      {"a small song on 256 KB", 256, {20000, 20000}, 0, 256 * 1024},
      // Four of the longest samples take 4 x (62826 + 2676) bytes, a little over 256 KB.
      {"over 256 KB on 256 KB", 256, {62826, 62826, 62826, 62826}, kErrUltrasoundFull, 256 * 1024},
      {"the same on 512 KB", 512, {62826, 62826, 62826, 62826}, 0, 512 * 1024},
      {"768 KB", 768, {64}, 0, 768 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.memoryKb);
    const MusicResult r = rig.Start(SizedSong(c.sizes));
    EXPECT_EQ(r.failed, c.code != 0);
    EXPECT_EQ(r.code, c.code);
    if (c.code == kErrNoUltrasoundMemory) {
      EXPECT_EQ(ultrasoundDriver.irq, 11);  // untouched
    } else {
      EXPECT_EQ(ultrasoundState.memorySize, c.found);
    }
  }
}

TEST(UltrasoundRenderTick, WritesOneRecordPerChannelFromTheChannelsState) {
  Rig rig;
  const int8_t values[4] = {10, 20, 40, 80};
  ASSERT_FALSE(rig.Start(ConstantSong({0, 2}, values)).failed);
  // The primed first tick: notes on channels 0 and 2, nothing yet on 1 and 3.
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const GusVoiceRecord r = ReadGusVoiceRecord(0, c);
    if (c % 2 == 1) {
      EXPECT_EQ(r.flags, 0);
      EXPECT_EQ(r.frequency, 0);  // no note, period 0
      continue;
    }
    EXPECT_EQ(r.flags, kFlagNewSample | kFlagRestart | kFlagVolumeForced | kFlagVolumeChanged);
    EXPECT_EQ(r.frequency, 5727274 / 4410 * 64 / 428);  // StepTable[428] at 44.1 kHz
    EXPECT_EQ(r.targetVolume, kGusVolumeTable[255 * 63 / 256]);
    const uint32_t address = ultrasoundState.sampleAddresses[c];
    EXPECT_EQ(r.loopEnd, address + song.samples[c].length);
    EXPECT_EQ(r.loopStart, r.loopEnd - song.samples[c].loopLength);
    EXPECT_EQ(r.startPosition, address);
    EXPECT_EQ(channels[c].flags, 0);  // taken over by the record
  }
  EXPECT_EQ(outputRing.writePos.load(), 128);
}

// From the first update on, each one applies the tick after the last, and the producer
// always has a tick's lead to render at: the output side never reaches writePos. With 6
// channels a tick's records run past the ring's end every lap.
TEST(UltrasoundStart, UpdatesApplyTickAfterTickFromTheFirst) {
  const uint16_t periods[] = {428, 381, 339, 302, 285, 254, 226, 214};
  for (int n : {4, 6, 8}) {
    SCOPED_TRACE(n);
    Rig rig;
    Module m(n);
    m.samples[0] = testmod::Constant(50);
    for (int row = 0; row < 64; ++row) {
      m.Cell(0, row, 0, periods[row % 8], 1);
      m.Cell(0, row, n - 1, periods[(row + 3) % 8], 1);
    }
    ASSERT_FALSE(rig.Start(m).failed);
    StartOutput();
    std::vector<uint16_t> first, last;
    for (int tick = 0; tick < 60; ++tick) {
      rig.UntilPhase(true);
      rig.UntilPhase(false);
      rig.machine.RenderSound();
      first.push_back(rig.Card().VoiceState(n - 1).frequency);
      last.push_back(rig.Card().VoiceState(0).frequency);
    }
    EXPECT_EQ(rig.machine.outputUnderruns, 0u);
    // Speed 6: six ticks of each row's period, the rows in order.
    for (int tick = 0; tick < 60; ++tick) {
      ASSERT_EQ(first[tick], stepTable[periods[(tick / 6) % 8]]) << tick;
      ASSERT_EQ(last[tick], stepTable[periods[(tick / 6 + 3) % 8]]) << tick;
    }
  }
}

struct UpdateCase {
  const char* name;
  uint8_t flags;
  std::vector<uint8_t> registers;  // written for each voice, in order
};
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdatePhase : public ::testing::TestWithParam<UpdateCase> {};

// Each flag brings its own writes; a record with flags 0 changes only the frequency.
TEST_P(UpdatePhase, WritesWhatTheFlagsAskForAndTheFrequency) {
  const UpdateCase& c = GetParam();
  Rig rig;
  const int8_t values[4] = {10, 20, 40, 80};
  ASSERT_FALSE(rig.Start(ConstantSong({0, 1, 2, 3}, values)).failed);
  for (int ch = 0; ch < 4; ++ch) {
    uint8_t* rec = outputRing.bytes + gus::kRecordBytes * ch;
    rec[gus::kFlagsAt] = c.flags;
    rec[gus::kFrequencyAt] = 0x34;
    rec[gus::kFrequencyAt + 1] = 0x12;
  }
  StartOutput();
  rig.UntilPhase(true);  // the fade has run
  rig.Card().recordWrites = true;
  rig.UntilPhase(false);
  rig.Card().recordWrites = false;
  std::vector<std::pair<int, int>> expected;
  for (int v = 3; v >= 0; --v) {
    for (uint8_t reg : c.registers) expected.emplace_back(v, reg);
  }
  std::vector<std::pair<int, int>> written;
  for (const pc::Gf1::RegisterWrite& w : rig.Card().writes) written.emplace_back(w.voice, w.reg);
  EXPECT_EQ(written, expected);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(rig.Card().VoiceState(v).frequency, 0x1234) << v;
}

INSTANTIATE_TEST_SUITE_P(
    Flags, UpdatePhase,
    ::testing::Values(UpdateCase{"none", 0x00, {0x01}}, UpdateCase{"fade only", kFlagVolumeForced, {0x01}},
                      UpdateCase{"new sample", kFlagNewSample, {0x05, 0x04, 0x03, 0x02, 0x01}},
                      UpdateCase{"restart", kFlagRestart, {0x00, 0x00, 0x0B, 0x0A, 0x00, 0x00, 0x01}},
                      UpdateCase{"volume", kFlagVolumeChanged, {0x07, 0x08, 0x09, 0x0D, 0x01}}),
    [](const ::testing::TestParamInfo<UpdateCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n) ch = ch == ' ' ? '_' : ch;
      return n;
    });

TEST(FadePhase, RampsOnlyTheVoicesWhoseRecordsAskTowardsTheTablesBottom) {
  Rig rig;
  const int8_t values[4] = {10, 20, 40, 80};
  ASSERT_FALSE(rig.Start(ConstantSong({0, 1, 2, 3}, values)).failed);
  StartOutput();
  // After the first update the voices sound; then a tick that fades channel 1 only.
  rig.UntilPhase(true);
  rig.UntilPhase(false);
  const uint16_t r = outputRing.readPos.load();
  for (int ch = 0; ch < 4; ++ch) outputRing.bytes[r + gus::kRecordBytes * ch] = ch == 1 ? kFlagVolumeForced : 0;
  pc::IdleUntil(pc::Now() + 5000);  // the ramps of the first update are done
  rig.Card().recordWrites = true;
  rig.UntilPhase(true);
  rig.Card().recordWrites = false;
  std::vector<std::pair<int, int>> written;
  for (const pc::Gf1::RegisterWrite& w : rig.Card().writes) written.emplace_back(w.voice, w.reg);
  EXPECT_EQ(written, (std::vector<std::pair<int, int>>{{2, 0x07}, {2, 0x08}, {2, 0x09}, {2, 0x0D}}));
  const pc::Gf1::Voice& faded = rig.Card().VoiceState(2);
  EXPECT_EQ(faded.rampStart, 0x9C);
  EXPECT_EQ(faded.rampControl & 0x40, 0x40);  // downwards
  pc::IdleUntil(pc::Now() + 1000);
  rig.machine.RenderSound();
  EXPECT_EQ(rig.Card().VoiceState(2).volume >> 8, 0x9C);
  EXPECT_GT(rig.Card().VoiceState(1).volume >> 8, 0x9C);
}

struct TimingCase {
  const char* name;
  uint8_t bpm;
  uint64_t tick;  // timer clocks
};
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class TwoPhases : public ::testing::TestWithParam<TimingCase> {};

// The update comes about a millisecond after its fade, and a tick lasts 2.5 / bpm
// seconds; a tick longer than one timer count is no exception.
TEST_P(TwoPhases, TheUpdateFollowsTheFadeByAMillisecond) {
  const TimingCase& c = GetParam();
  Rig rig;
  const int8_t values[4] = {10, 20, 40, 80};
  Module m = ConstantSong({0}, values);
  if (c.bpm != 125) m.Cell(0, 0, 1, 0, 0, 15, c.bpm);
  ASSERT_FALSE(rig.Start(m).failed);
  ASSERT_EQ(ultrasoundState.tickCount, c.tick);
  StartOutput();
  rig.UntilPhase(true);
  std::vector<uint64_t> fades, updates;
  for (int tick = 0; tick < 8; ++tick) {
    fades.push_back(pc::Now());
    rig.UntilPhase(false);
    updates.push_back(pc::Now());
    rig.UntilPhase(true);
  }
  fades.push_back(pc::Now());
  // Each phase's handler takes its own few dozen clocks; the timer counts from its start.
  for (int tick = 0; tick < 8; ++tick) {
    SCOPED_TRACE(tick);
    EXPECT_NEAR(static_cast<double>(updates[tick] - fades[tick]), 1193.0, 150.0);
    EXPECT_NEAR(static_cast<double>(fades[tick + 1] - fades[tick]), static_cast<double>(c.tick), 150.0);
  }
  EXPECT_NEAR(static_cast<double>(fades[8] - fades[0]), 8.0 * static_cast<double>(c.tick), 100.0);
}

INSTANTIATE_TEST_SUITE_P(Tempos, TwoPhases,
                         ::testing::Values(TimingCase{"125 BPM", 125, 23863}, TimingCase{"255 BPM", 255, 11697},
                                           TimingCase{"45 BPM", 45, 66287}, TimingCase{"32 BPM", 32, 93217}),
                         [](const ::testing::TestParamInfo<TimingCase>& i) {
                           return "At" + std::to_string(i.param.bpm);
                         });

// What the BIOS handler, which the driver goes on into, sees of the song ticks.
std::vector<uint32_t> ticksAtBiosCall;
void RecordBiosCall() { ticksAtBiosCall.push_back(GetInterruptCount()); }

uint32_t BiosTicks() {
  const uint8_t* t = pc::Linear(0x40, pc::kBiosTickCount);
  return static_cast<uint32_t>(t[0] | t[1] << 8 | t[2] << 16 | t[3] << 24);
}

class OldHandler : public ::testing::TestWithParam<TimingCase> {};

// The time of day runs at 18.2 ticks a second while the song plays; at 125 BPM the BIOS
// handler runs every second or third song tick.
TEST_P(OldHandler, KeepsTheBiosTimeOfDayRunning) {
  const TimingCase& c = GetParam();
  Rig rig;
  const int8_t values[4] = {10, 20, 40, 80};
  Module m = ConstantSong({0}, values);
  if (c.bpm != 125) m.Cell(0, 0, 1, 0, 0, 15, c.bpm);
  ASSERT_FALSE(rig.Start(m).failed);
  ticksAtBiosCall.clear();
  rig.machine.SetVector(0x1C, pc::AddressOf(RecordBiosCall));
  StartOutput();
  const uint32_t before = BiosTicks();
  const uint64_t from = pc::Now();
  pc::IdleUntil(from + 20 * pc::kPitHz);
  const double expected = 20.0 * pc::kPitHz / 65536;  // 364.1
  EXPECT_NEAR(static_cast<double>(BiosTicks() - before), expected, 1.5);
  if (c.bpm != 125) return;
  ASSERT_GT(ticksAtBiosCall.size(), 100u);
  for (size_t i = 2; i < ticksAtBiosCall.size(); ++i) {
    const uint32_t gap = ticksAtBiosCall[i] - ticksAtBiosCall[i - 1];
    EXPECT_TRUE(gap == 2 || gap == 3) << i << ": " << gap;
  }
}

INSTANTIATE_TEST_SUITE_P(Tempos, OldHandler,
                         ::testing::Values(TimingCase{"125 BPM", 125, 23863}, TimingCase{"32 BPM", 32, 93217}),
                         [](const ::testing::TestParamInfo<TimingCase>& i) {
                           return "At" + std::to_string(i.param.bpm);
                         });

// Channel c plays on voice 3 - c: channels 0 and 2 at pan 3 on the left, 1 and 3 at pan
// 12 on the right, as the Sound Blaster Pro places them.
TEST(UltrasoundChannels, EvenChannelsSitLeftAndOddOnesRight) {
  const int8_t values[4] = {100, 100, 100, 100};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    Rig rig;
    ASSERT_FALSE(rig.Start(ConstantSong({c}, values)).failed);
    StartOutput();
    rig.UntilPhase(true);
    rig.UntilPhase(false);
    EXPECT_EQ(rig.Card().VoiceState(3 - c).pan, c % 2 == 0 ? 3 : 12);
    std::vector<int16_t> left, right;
    rig.Listen(pc::kPitHz / 10, left, right);
    double l = 0, r = 0;
    for (size_t i = left.size() / 2; i < left.size(); ++i) {
      l += std::abs(left[i]);
      r += std::abs(right[i]);
    }
    ASSERT_GT(l + r, 0);
    EXPECT_NEAR(c % 2 == 0 ? l / r : r / l, 12.0 / 3.0, 0.01);
  }
}

TEST(UltrasoundChannels, LevelIsTheCardByteUnderTheVoiceTimesTheVolume) {
  Rig rig;
  const int8_t values[4] = {10, 20, 40, 80};
  ASSERT_FALSE(rig.Start(ConstantSong({0, 1, 2, 3}, values)).failed);
  StartOutput();
  rig.UntilPhase(true);
  rig.UntilPhase(false);
  for (int c = 0; c < 4; ++c) {
    const MusicResult level = GetChannelLevel(static_cast<uint8_t>(c));
    EXPECT_FALSE(level.failed);
    EXPECT_EQ(level.code, values[c] * 63 / 64) << c;
  }
}

// Set up as a program does it, with both variables set: the Ultrasound is found first,
// recorded as the report shows it, and plays.
TEST(UltrasoundSetup, UltrasndWinsOverBlasterAndThePlayerStartsOnIt) {
  Rig rig(1024, {"BLASTER=A220 I5 D1 T6", kUltrasnd});
  ClearDriverList();
  ASSERT_NE(rig.machine.blaster, nullptr);
  const int8_t values[4] = {10, 20, 40, 80};
  const std::vector<uint8_t> bytes = ConstantSong({0, 1}, values).Bytes();
  SetupSound(4100, bytes.data(), bytes.size());
  EXPECT_EQ(deviceSettings.deviceName, "Gravis Ultrasound");
  EXPECT_EQ(deviceSettings.portText, "240");
  EXPECT_EQ(deviceSettings.irq, 11);
  EXPECT_EQ(deviceSettings.dma, 1);
  EXPECT_EQ(deviceSettings.musicEnabled, 1);
  EXPECT_EQ(currentDriver, &ultrasoundDriver);
  StartOutput();
  std::vector<int16_t> left, right;
  rig.Listen(pc::kPitHz, left, right);
  bool sound = false;
  for (size_t i = 0; i < left.size(); ++i) sound = sound || left[i] != 0 || right[i] != 0;
  EXPECT_TRUE(sound);
  EXPECT_FALSE(rig.machine.blaster->Transferring());
}

}  // namespace
