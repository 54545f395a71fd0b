// The speaker, DAC and AdLib drivers against the devices: one ring byte per timer
// interrupt at count 29 for 41 kHz, the old timer handler still keeping the time of day,
// and what each device then plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/SyntheticModule.h"
#include "music/Detect.h"
#include "music/DriverTable.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Setup.h"
#include "music/drivers/Adlib.h"
#include "music/drivers/Dac.h"
#include "music/drivers/Speaker.h"
#include "music/drivers/SpeakerLevelTable.h"
#include "pc/Bios.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

using namespace music;
using testmod::Module;

// Four saws at different pitches with new notes every eight rows.
Module SawSong() {
  Module m(4);
  for (int s = 0; s < 4; ++s) {
    testmod::Sample& smp = m.samples[s];
    const int length = 64 + 50 * s;
    for (int i = 0; i < length; ++i) smp.data.push_back(static_cast<int8_t>((i * 251 / length) - 125 + s));
    smp.repeatWords = static_cast<uint16_t>(length / 2);
  }
  const uint16_t periods[] = {428, 381, 339, 302, 285, 254, 226, 214};
  for (int row = 0; row < 64; row += 8) {
    for (int c = 0; c < 4; ++c) m.Cell(0, row, c, periods[(row / 8 + 3 * c) % 8], static_cast<uint8_t>(c + 1));
  }
  return m;
}

// Every byte RenderTick puts into the ring, in order.
std::vector<uint8_t> rendered;
void (*renderedBy)() = nullptr;
void CaptureTick() {
  const uint16_t from = outputRing.writePos.load();
  renderedBy();
  for (uint16_t p = from; p != outputRing.writePos.load(); p = static_cast<uint16_t>((p + 1) & kRingMask)) {
    rendered.push_back(outputRing.bytes[p]);
  }
}

pc::MachineConfig Config(std::vector<std::string> environment = {}) {
  pc::MachineConfig c;
  c.defaultCard = false;
  c.environment = std::move(environment);
  return c;
}

DriverTable& DriverOf(SoundDevice device) {
  return device == kDeviceSpeaker ? speakerDriver : device == kDeviceDac ? dacDriver : adlibDriver;
}

// A machine with the drivers as setup registers them, and what a driver renders captured.
class Rig {
public:
  explicit Rig(const pc::MachineConfig& config) : machine(config), use(machine) {
    ResetPlayer();
    ClearDriverList();
    RegisterDrivers();
    rendered.clear();
  }
  ~Rig() {
    StopOutput();
    ResetPlayer();
    ClearDriverList();
    FreeModule();
    if (hooked_ != nullptr) hooked_->RenderTick = renderedBy;
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  MusicResult Start(const Module& m, SoundDevice device, uint16_t port, uint16_t rate = 4100) {
    const std::vector<uint8_t> bytes = m.Bytes();
    EXPECT_FALSE(LoadModule(bytes.data(), bytes.size()).failed);
    DriverTable& d = DriverOf(device);
    hooked_ = &d;
    renderedBy = d.RenderTick;
    d.RenderTick = CaptureTick;
    return StartPlayer(rate, device, port, 0, 0);
  }

  uint32_t TimeOfDay() const {
    const uint32_t a = pc::Physical(pc::kBiosDataSegment, pc::kBiosTickCount);
    return machine.memory.Read16(a) | static_cast<uint32_t>(machine.memory.Read16(a + 2)) << 16;
  }

  pc::Machine machine;
  pc::ScopedMachine use;

private:
  DriverTable* hooked_ = nullptr;
};

// Every sample of the source's runs, in order.
std::vector<int16_t> Samples(pc::SoundSource& source) {
  std::vector<int16_t> out;
  for (const pc::SoundRun& run : source.stream.Take()) out.insert(out.end(), run.samples.begin(), run.samples.end());
  return out;
}

// The previous timer handler as the drivers find it: the BIOS's, with a note of each call.
std::vector<uint64_t> oldHandlerCalls;
void WatchedBiosTick() {
  oldHandlerCalls.push_back(pc::Now());
  pc::CallAddress(pc::kBiosTimerHandler, pc::VectorOfLine(0));
}

struct DriverCase {
  const char* name;
  SoundDevice device;
  std::vector<std::string> environment;
  uint16_t port;  // as detection gives it
};
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class TimerDriver : public ::testing::TestWithParam<DriverCase> {};

// At 41 kHz all three run the timer at count 29 (the speaker from the halved rate of
// 2050), call the previous handler every 2259 or 2260 interrupts, so the time of day goes
// on at 18.2 ticks a second, and give the timer and the vector back when they stop.
TEST_P(TimerDriver, CountTwentyNineAndTheTimeOfDayKeepsRunning) {
  const DriverCase& c = GetParam();
  Rig rig(Config(c.environment));
  ASSERT_FALSE(rig.Start(SawSong(), c.device, c.port).failed);
  EXPECT_EQ(DriverOf(c.device).irq, 0);
  rig.machine.SetVector(pc::VectorOfLine(0), pc::AddressOf(WatchedBiosTick));
  oldHandlerCalls.clear();
  StartOutput();
  EXPECT_EQ(rig.machine.timer.Count(0), 29u);
  EXPECT_EQ(rig.machine.timer.Mode(0), 3);
  const uint64_t start = pc::Now();
  const uint32_t ticksBefore = rig.TimeOfDay();
  constexpr uint64_t kSeconds = 10;
  pc::IdleUntil(start + kSeconds * pc::kPitHz);
  // 18.2065 ticks a second: one per 65536 clocks.
  EXPECT_NEAR(static_cast<double>(rig.TimeOfDay() - ticksBefore), kSeconds * pc::kPitHz / 65536.0, 1.0);
  ASSERT_GT(oldHandlerCalls.size(), 150u);
  for (size_t k = 1; k < oldHandlerCalls.size(); ++k) {
    // Interrupts come 29 clocks apart, each taken a clock or two after it falls due.
    const uint64_t gap = (oldHandlerCalls[k] - oldHandlerCalls[k - 1] + 14) / 29;
    ASSERT_TRUE(gap == 2259 || gap == 2260) << "call " << k << " after " << gap << " interrupts";
  }
  EXPECT_EQ(rig.machine.pic.InService(0), 0);  // every interrupt was ended

  StopOutput();
  EXPECT_EQ(rig.machine.timer.Count(0), 65536u);
  EXPECT_EQ(rig.machine.Vector(pc::VectorOfLine(0)), pc::AddressOf(WatchedBiosTick));
  EXPECT_TRUE(pc::InterruptsEnabled());
  if (c.device == kDeviceSpeaker) {
    EXPECT_EQ(rig.machine.timer.SpeakerControl() & 3, 0);
  }
  if (c.device == kDeviceAdlib) {
    EXPECT_EQ(rig.machine.opl2->Register(0xB0), 0x00);  // key off
  }
  const uint32_t ticksAfter = rig.TimeOfDay();
  pc::IdleUntil(pc::Now() + 10 * 65536);
  EXPECT_EQ(rig.TimeOfDay() - ticksAfter, 10u);  // the standard rate again
}

INSTANTIATE_TEST_SUITE_P(Drivers, TimerDriver,
                         ::testing::Values(DriverCase{"Speaker", kDeviceSpeaker, {}, 0},
                                           DriverCase{"Dac", kDeviceDac, {"DAC=1"}, 1},
                                           DriverCase{"Adlib", kDeviceAdlib, {}, 0}),
                         [](const ::testing::TestParamInfo<DriverCase>& c) { return std::string(c.param.name); });

// DAC=1 with the BIOS naming 378h: every timer period the DAC sounds the next ring byte,
// exactly the bytes the mixer rendered, over many laps of the ring.
TEST(DacDriver, PlaysTheMixersBytes) {
  Rig rig(Config({"DAC=1"}));
  ASSERT_NE(rig.machine.dac, nullptr);
  ASSERT_FALSE(rig.Start(SawSong(), kDeviceDac, 1).failed);
  EXPECT_EQ(dacOutputPort, 0x378);
  StartOutput();
  pc::IdleUntil(pc::Now() + pc::kPitHz);
  rig.machine.RenderSound();
  const std::vector<pc::SoundRun> runs = rig.machine.dac->stream.Take();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].rate, (pc::SoundRate{pc::kPitHz, 29}));
  std::vector<uint8_t> played;
  for (int16_t s : runs[0].samples) played.push_back(pc::SoundStream::ToUnsigned8(s));
  ASSERT_GE(played.size(), 10u * kRingBytes);
  // The handler moves readPos on before it reads, so the first byte heard is ring byte 1.
  ASSERT_LE(played.size() + 1, rendered.size());
  const auto [p, q] = std::mismatch(played.begin(), played.end(), rendered.begin() + 1);
  EXPECT_EQ(p, played.end()) << "first difference at byte " << (p - played.begin());
  EXPECT_GT(std::count_if(played.begin(), played.end(), [](uint8_t b) { return b != 128; }),
            static_cast<long>(played.size() / 2));
}

struct DutyCase {
  const char* name;
  uint16_t rate10;
  int8_t sample;    // on every channel that plays
  int playing;      // channels with a note; the others add the silent 32
  uint8_t level;    // SpeakerLevelTable at the mixed byte
  uint32_t period;  // timer clocks per byte
};
void PrintTo(const DutyCase& c, std::ostream* os) { *os << c.name; }

class SpeakerDuty : public ::testing::TestWithParam<DutyCase> {};

// A steady mixed byte b gives a pulse of SpeakerLevelTable[b] clocks per timer period, so
// the speaker stands high for the rest of it: at the default rate's 64 clocks that is the
// level the table was laid out for; at 41 kHz's 29 clocks every pulse of 29 or more holds
// the line low throughout, silence included.
TEST_P(SpeakerDuty, FollowsTheLevelTableThroughTheTimer) {
  const DutyCase& c = GetParam();
  Rig rig(Config());
  Module m(4);
  m.samples[0] = testmod::Constant(c.sample);
  for (int ch = 0; ch < c.playing; ++ch) m.Cell(0, 0, ch, 428, 1);
  ASSERT_FALSE(rig.Start(m, kDeviceSpeaker, 0, c.rate10).failed);
  StartOutput();
  EXPECT_EQ(rig.machine.timer.Count(0), c.period);
  pc::IdleUntil(pc::Now() + pc::kPitHz / 20);
  rig.machine.RenderSound();
  (void)Samples(rig.machine.speaker);  // the first tick's start
  pc::IdleUntil(pc::Now() + pc::kPitHz / 5);
  rig.machine.RenderSound();
  const std::vector<int16_t> samples = Samples(rig.machine.speaker);
  ASSERT_GT(samples.size(), 3000u);
  const uint32_t high = c.level < c.period ? c.period - c.level : 0;
  const auto expected = static_cast<int16_t>(high * pc::PcSpeaker::kFullLevel / c.period);
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], expected) << "sample " << i;
}

// The mixed byte at volume 64 (row 63) from the divided table: ((s x 63) >> 6 + 128) / 4
// per playing channel, 32 per silent one. Levels from the table's runs.
INSTANTIATE_TEST_SUITE_P(Levels, SpeakerDuty,
                         ::testing::Values(DutyCase{"Silence41kHz", 4100, 0, 1, 32, 29},    // byte 128
                                           DutyCase{"Low41kHz", 4100, -128, 1, 54, 29},     // byte 96
                                           DutyCase{"High41kHz", 4100, 127, 1, 11, 29},     // byte 159
                                           DutyCase{"Loudest41kHz", 4100, 127, 4, 1, 29},   // byte 252
                                           DutyCase{"SilenceDefault", 1860, 0, 1, 32, 64},  // half the period
                                           DutyCase{"LowDefault", 1860, -128, 1, 54, 64},
                                           DutyCase{"HighDefault", 1860, 127, 1, 11, 64},
                                           DutyCase{"LoudestDefault", 1860, 127, 4, 1, 64}),
                         [](const ::testing::TestParamInfo<DutyCase>& c) { return std::string(c.param.name); });

struct RefusalCase {
  const char* name;
  SoundDevice device;
  std::vector<std::string> environment;
  std::vector<uint16_t> printers;
  bool adlib;
  uint16_t port;
  uint16_t code;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class TimerDriverRefuses : public ::testing::TestWithParam<RefusalCase> {};

// Without the hardware Init fails and the no-sound driver stays bound.
TEST_P(TimerDriverRefuses, WithoutItsHardware) {
  const RefusalCase& c = GetParam();
  pc::MachineConfig config = Config(c.environment);
  config.printerPorts = c.printers;
  config.adlib = c.adlib;
  Rig rig(config);
  const MusicResult r = rig.Start(SawSong(), c.device, c.port);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(currentDriver->device, kDeviceNoSound);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, TimerDriverRefuses,
    ::testing::Values(RefusalCase{"DacWithoutPrinterPort", kDeviceDac, {"DAC=1"}, {}, true, 1, kErrNoPrinterPort},
                      RefusalCase{
                          "DacOnAMissingSecondPrinter", kDeviceDac, {"DAC=2"}, {0x378}, true, 2, kErrNoPrinterPort},
                      // Beyond the BIOS's three printers (or 0) no entry names a port.
                      RefusalCase{"DacOnPrinterFour", kDeviceDac, {"DAC=4"}, {0x378}, true, 4, kErrNoPrinterPort},
                      RefusalCase{"DacOnPrinterZero", kDeviceDac, {"DAC=0"}, {0x378}, true, 0, kErrNoPrinterPort},
                      RefusalCase{"AbsentAdlib", kDeviceAdlib, {}, {0x378}, false, 0, kErrNoAdlib}),
    [](const ::testing::TestParamInfo<RefusalCase>& c) { return std::string(c.param.name); });

// Detection never reaches the AdLib, but asked for by number it binds it: the operator
// frozen, the handler writing one level per byte into its attenuation.
TEST(AdlibDriver, BoundWhenAskedForByNumber) {
  Rig rig(Config());
  SoundDevice device = kDeviceDetect;
  uint16_t port = 0;
  uint8_t irq = 0, dma = 0;
  ASSERT_FALSE(DetectDevice(device, port, irq, dma).failed);
  EXPECT_EQ(device, kDeviceSpeaker);
  device = kDeviceAdlib;
  ASSERT_FALSE(DetectDevice(device, port, irq, dma).failed);
  EXPECT_EQ(device, kDeviceAdlib);
  ASSERT_FALSE(rig.Start(SawSong(), device, port).failed);
  EXPECT_EQ(currentDriver, &adlibDriver);
  StartOutput();
  pc::IdleUntil(pc::Now() + pc::kPitHz / 10);
  const pc::Opl2& opl = *rig.machine.opl2;
  EXPECT_EQ(opl.Register(0xB0), 0x20);  // keyed on at frequency 0: held
  EXPECT_EQ(opl.Register(0xA0), 0x00);
  const uint8_t byte = outputRing.bytes[outputRing.readPos.load()];
  EXPECT_EQ(opl.Register(0x40), kSpeakerLevelTable[byte]);
  rig.machine.RenderSound();
  const std::vector<int16_t> samples = Samples(*rig.machine.opl2);
  ASSERT_GT(samples.size(), 4000u);
  const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
  EXPECT_GT(*hi - *lo, 1000) << "the song moves the held operator's level";
}

}  // namespace
