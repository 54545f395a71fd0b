#include <gtest/gtest.h>

#include <vector>

#include "Fixture.h"

namespace {

using namespace music;
using testmod::Module;
using testmod::PlayerTest;

TEST_F(PlayerTest, DriverListHoldsFifteenDrivers) {
  std::vector<DriverTable> tables(16, testmod::MonoDriver());
  for (int i = 0; i < 15; ++i) {
    tables[i].device = static_cast<SoundDevice>(i % 6 + 1);
    EXPECT_FALSE(RegisterDriver(tables[i]).failed) << i;
  }
  const MusicResult full = RegisterDriver(tables[15]);
  EXPECT_TRUE(full.failed);
  EXPECT_EQ(full.code, kErrDriverListFull);
  EXPECT_TRUE(SlotEmpty(15));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(driverList[i], &tables[i]);
  // The first of them with device 3 is the one StartPlayer binds.
  Load(Module(4));
  EXPECT_FALSE(StartPlayer(4100, kDeviceBlaster, 0, 0, 0).failed);
  EXPECT_EQ(currentDriver, &tables[2]);
}

TEST(DeviceNames, AsTheReportShowsThem) {
  EXPECT_STREQ(DeviceName(0), "No Sound");
  EXPECT_STREQ(DeviceName(1), "Internal Speaker");
  EXPECT_STREQ(DeviceName(2), "DAC");
  EXPECT_STREQ(DeviceName(3), "Sound Blaster (Mono)");
  EXPECT_STREQ(DeviceName(4), "Gravis Ultrasound");
  EXPECT_STREQ(DeviceName(5), "Sound Blaster Pro (Stereo)");
  EXPECT_STREQ(DeviceName(6), "Adlib");
  EXPECT_STREQ(DeviceName(7), "No Sound");
  const auto t = MakeTemplate("BLASTERs=ApIiDd!Tt13$junk");
  EXPECT_EQ(std::string(t.data()), "BLASTERs=ApIiDd!Tt13$");
  EXPECT_EQ(t[kTemplateBytes - 1], 0);
}

// What each failed or silent start leaves: no-sound driver bound, producer off, and no
// tick sequenced however often the program polls.
struct SilentStart {
  const char* name;
  bool loadSong;
  bool registerMono;
  SoundDevice device;
  bool failed;
  uint16_t code;
};
void PrintTo(const SilentStart& c, std::ostream* os) { *os << c.name; }

class SilentStartTest : public PlayerTest, public ::testing::WithParamInterface<SilentStart> {};

TEST_P(SilentStartTest, NothingIsEverSequenced) {
  const SilentStart& c = GetParam();
  DriverTable mono = testmod::MonoDriver();
  if (c.registerMono) RegisterDriver(mono);
  Module m(4);
  m.samples[0] = testmod::Constant(64);
  m.Cell(0, 0, 0, 428, 1);
  if (c.loadSong) Load(m);
  const uint16_t position = GetSongPosition();
  channels[0].sampleNumber = 0;
  const MusicResult r = StartPlayer(4100, c.device, 0, 0, 0);
  EXPECT_EQ(r.failed, c.failed);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(currentDriver, &noSoundDriver);
  EXPECT_FALSE(producerEnabled.load());
  for (int i = 0; i < 5; ++i) PollPlayer();
  StartOutput();
  for (int i = 0; i < 5; ++i) {
    pc::InterruptsOff entry;
    OutputTick();
  }
  EXPECT_EQ(outputRing.writePos.load(), 0);
  EXPECT_EQ(GetSongPosition(), position);
  EXPECT_EQ(channels[0].sampleNumber, 0);
  StopOutput();
}

INSTANTIATE_TEST_SUITE_P(
    Player, SilentStartTest,
    ::testing::Values(SilentStart{"NoSoundDevice", true, true, kDeviceNoSound, false, 0},
                      SilentStart{"DeviceZero", true, true, kDeviceDetect, true, kErrNoDriver},
                      SilentStart{"AdlibNotRegistered", true, true, kDeviceAdlib, true, kErrNoDriver},
                      SilentStart{"NoSongLoaded", false, true, kDeviceBlaster, true, kErrNotAModule}),
    [](const ::testing::TestParamInfo<SilentStart>& c) { return std::string(c.param.name); });

TEST_F(PlayerTest, StartPlayerHandsOnTheCodeOfTheFailedLoad) {
  DriverTable mono = testmod::MonoDriver();
  RegisterDriver(mono);
  const uint8_t notAModule[10] = {};
  const MusicResult load = LoadModule(notAModule, sizeof notAModule);
  ASSERT_TRUE(load.failed);
  const MusicResult r = StartPlayer(4100, kDeviceBlaster, 0, 0, 0);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.code, load.code);
  EXPECT_EQ(currentDriver, &noSoundDriver);
}

MusicResult FailingInit() { return Fail(kErrNoDsp); }

TEST_F(PlayerTest, FailedInitLeavesThePlayerSilent) {
  DriverTable driver = testmod::MonoDriver();
  driver.Init = FailingInit;
  Load(Module(4));
  RegisterDriver(driver);
  const MusicResult r = StartPlayer(4100, kDeviceBlaster, 0x220, 7, 1);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.code, kErrNoDsp);
  EXPECT_EQ(currentDriver, &noSoundDriver);
  EXPECT_EQ(driver.port, 0x220);  // written before Init
  PollPlayer();
  EXPECT_EQ(GetSongPosition(), 0);
}

TEST_F(PlayerTest, StartPlayerPrimesTheFirstRow) {
  DriverTable driver = testmod::MonoDriver();
  Load(Module(4));
  RegisterDriver(driver);
  ASSERT_FALSE(StartPlayer(0, kDeviceBlaster, 0x220, 5, 1).failed);
  EXPECT_EQ(mixRate10, 1860);
  EXPECT_EQ(driver.port, 0x220);
  EXPECT_EQ(driver.irq, 5);
  EXPECT_EQ(driver.dma, 1);
  EXPECT_EQ(GetSongPosition(), 1);  // position 0, row 1
  EXPECT_EQ(outputRing.readPos.load(), 0);
  EXPECT_EQ(outputRing.writePos.load(), outputRing.chunkBytes.load());
  EXPECT_EQ(outputRing.chunkBytes.load(), 372);  // 18600 Hz / 50 ticks, rounded down to 4
}

Module ChordForControls() {
  Module m(4);
  m.samples[0] = testmod::Constant(64);
  m.samples[1] = testmod::Constant(-32);
  m.Cell(0, 0, 0, 428, 1);
  m.Cell(0, 0, 1, 428, 2);
  return m;
}

TEST_F(PlayerTest, ChannelLevelsAndMuting) {
  DriverTable driver = testmod::MonoDriver();
  Start(ChordForControls(), driver);
  // The byte at the position read unsigned, times the volume (63), div 64.
  EXPECT_EQ(GetChannelLevel(0).code, 63);
  EXPECT_EQ(GetChannelLevel(1).code, 220);  // -32 read unsigned: 0xE0 x 63 div 64
  for (const int n : {32, 255}) {
    const auto bad = static_cast<uint8_t>(n);
    EXPECT_TRUE(GetChannelLevel(bad).failed);
    EXPECT_EQ(GetChannelLevel(bad).code, kErrChannelNumber);
    EXPECT_EQ(ToggleChannel(bad).code, kErrChannelNumber);
  }

  EXPECT_FALSE(ToggleChannel(0).failed);
  EXPECT_EQ(channels[0].enableMask.load(), 0);
  Tick();
  // Muted channel 0 adds the silent value: (128 + 97 + 128 + 128) >> 2.
  EXPECT_EQ(RingAt(outputRing.writePos.load() - 1u), 120);
  ToggleChannel(0);
  EXPECT_EQ(channels[0].enableMask.load(), 255);
  Tick();
  EXPECT_EQ(RingAt(outputRing.writePos.load() - 1u), 135);  // (190 + 97 + 128 + 128) >> 2
}

TEST_F(PlayerTest, MasterVolume) {
  DriverTable driver = testmod::MonoDriver();
  Start(ChordForControls(), driver);
  EXPECT_EQ(masterVolume.load(), 255);
  SetMasterVolume(63);
  EXPECT_EQ(masterVolume.load(), 252);
  SetMasterVolume(64);
  EXPECT_EQ(masterVolume.load(), 0);
  Tick();
  EXPECT_EQ(RingAt(outputRing.writePos.load() - 1u), 128);
}

// Pattern p plays sample p + 1 on channel 0 in rows 0 and 10; with speed 1 each tick
// reads a row.
Module Numbered(int positions) {
  Module m(4, positions);
  m.order.clear();
  for (int p = 0; p < positions; ++p) {
    m.order.push_back(static_cast<uint8_t>(p));
    m.samples[p] = testmod::Constant(10);
    m.Cell(p, 0, 0, 428, static_cast<uint8_t>(p + 1));
    m.Cell(p, 10, 0, 428, static_cast<uint8_t>(p + 1));
  }
  m.Cell(0, 0, 3, 0, 0, 15, 1);
  return m;
}

TEST_F(PlayerTest, SetSongPositionChoosesTheNextRowRead) {
  struct Case {
    int positions;
    uint8_t sampleHeard;
  } cases[] = {{6, 6}, {5, 1}};  // position 5 of 5 plays position 0
  DriverTable driver = testmod::MonoDriver();
  for (const Case& c : cases) {
    ClearDriverList();
    Start(Numbered(c.positions), driver);
    SetSongPosition(5 * 64 + 10);
    EXPECT_EQ(GetSongPosition(), 5 * 64 + 10);
    channels[0].sampleNumber = 0;
    Tick();
    EXPECT_EQ(channels[0].sampleNumber, c.sampleHeard) << c.positions << " positions";
    EXPECT_EQ(GetSongPosition() & 63, 11);
  }
  // Out-of-range rows are cut to their six bits.
  SetSongPosition(0xFFFF);
  EXPECT_EQ(GetSongPosition(), 0xFFFF);
}

TEST_F(PlayerTest, PatternHoldRepeatsTheNextPattern) {
  Module m = Numbered(6);
  for (int p = 0; p < 6; ++p) m.Cell(p, 0, 2, 0, 0, 13, 0);  // every pattern is one row long
  DriverTable driver = testmod::MonoDriver();
  Start(m, driver);  // position 0 read
  std::vector<int> heard;
  auto row = [&] {
    Tick();
    heard.push_back(channels[0].sampleNumber);
  };
  row();
  row();
  row();  // position 3
  TogglePatternHold();
  row();
  row();
  row();
  TogglePatternHold();
  row();
  row();
  EXPECT_EQ(heard, (std::vector<int>{2, 3, 4, 5, 5, 5, 5, 6}));
}

int syncA = 0;
int syncB = 0;
void CallbackA() { ++syncA; }
void CallbackB() { ++syncB; }

TEST_F(PlayerTest, SyncCallbacksAnswerEffectE8) {
  Module m(4);
  m.Cell(0, 0, 0, 0, 0, 14, 0x83);
  m.Cell(0, 0, 1, 0, 0, 14, 0x85);
  m.Cell(0, 0, 2, 0, 0, 14, 0x89);  // entry 9 stays empty
  m.Cell(0, 1, 0, 0, 0, 14, 0x83);
  m.Cell(0, 1, 1, 0, 0, 14, 0x85);
  syncA = syncB = 0;
  SetSyncCallback(16 + 3, CallbackA);  // the index is cut to 0..15
  SetSyncCallback(5, CallbackB);
  DriverTable driver = testmod::MonoDriver();
  Start(m, driver);
  EXPECT_EQ(syncA, 1);
  EXPECT_EQ(syncB, 1);
  for (int i = 0; i < 5; ++i) Tick();  // the rest of row 0 at speed 6
  EXPECT_EQ(syncA, 1);
  SetSyncCallback(5, nullptr);
  Tick();  // row 1: E83 and E85 again, with entry 5 emptied
  EXPECT_EQ(syncA, 2);
  EXPECT_EQ(syncB, 1);
}

TEST_F(PlayerTest, InterruptCountCountsEveryOutputTick) {
  DriverTable driver = testmod::MonoDriver();
  Start(Module(4), driver);
  for (int i = 0; i < 7; ++i) {
    pc::InterruptsOff entry;
    OutputTick();
  }
  EXPECT_EQ(GetInterruptCount(), 7u);
}

// The interrupt controllers as the output switching sees them: masks to read and a log
// of what is written.
struct ControllerLog {
  uint8_t primaryMask = 0xB8;
  uint8_t secondaryMask = 0x9F;
  std::vector<std::pair<uint16_t, uint8_t>> writes;
};

ControllerLog* controllers = nullptr;
pc::FarPointer vectorSeenByStart{};
int stops = 0;

void DriverHandler() {}
void StartDriver() {
  const uint8_t line = currentDriver->irq;
  const uint8_t vector = static_cast<uint8_t>(line < 8 ? 8 + line : 0x70 + line - 8);
  pc::Regs r;
  r.ax = static_cast<uint16_t>(0x2500 | vector);
  const pc::FarPointer handler = pc::AddressOf(DriverHandler);
  r.ds = handler.segment;
  r.dx = handler.offset;
  pc::Intr(0x21, r);
  vectorSeenByStart = handler;
  controllers->writes.push_back({0xFFFF, 0});  // marks where Start ran
}
void StopDriver() { ++stops; }

class OutputSwitching : public PlayerTest {
protected:
  OutputSwitching() {
    controllers = &log;
    pc::PortHandler h;
    h.read = [this](uint16_t port) { return port == 0x21 ? log.primaryMask : log.secondaryMask; };
    h.write = [this](uint16_t port, uint8_t value) {
      log.writes.push_back({port, value});
      if (port == 0x21) log.primaryMask = value;
      if (port == 0xA1) log.secondaryMask = value;
    };
    machine.bus.Bind(0x20, 0x21, h);
    machine.bus.Bind(0xA0, 0xA1, h);
    stops = 0;
  }
  ControllerLog log;
};

TEST_F(OutputSwitching, LineTenOpensTheCascadeAndIsRestored) {
  DriverTable driver = testmod::MonoDriver();
  driver.Start = StartDriver;
  driver.Stop = StopDriver;
  Load(Module(4));
  RegisterDriver(driver);
  ASSERT_FALSE(StartPlayer(4100, kDeviceBlaster, 0x220, 10, 1).failed);
  const pc::FarPointer before{0x1234, 0x5678};
  machine.SetVector(0x72, before);

  StartOutput();
  const std::vector<std::pair<uint16_t, uint8_t>> open = {{0xA0, 0x62}, {0xA1, 0x9B}, {0x20, 0x62}, {0x21, 0xB8}};
  std::vector<std::pair<uint16_t, uint8_t>> expected = open;
  expected.push_back({0xFFFF, 0});
  expected.insert(expected.end(), open.begin(), open.end());
  EXPECT_EQ(log.writes, expected);
  EXPECT_TRUE(OutputPlaying());
  EXPECT_EQ(machine.Vector(0x72), vectorSeenByStart);

  log.writes.clear();
  StopOutput();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(machine.Vector(0x72), before);
  EXPECT_EQ(log.writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x21, 0xB8}, {0xA1, 0x9F}}));
  EXPECT_FALSE(OutputPlaying());
  // Output is off, and so is the producer.
  const uint16_t w = outputRing.writePos.load();
  outputRing.readPos.store(static_cast<uint16_t>(w + 2048));
  PollPlayer();
  EXPECT_EQ(outputRing.writePos.load(), w);
}

TEST_F(OutputSwitching, TimerLineOpensOnThePrimaryOnly) {
  log.primaryMask = 0xFF;
  DriverTable driver = testmod::MonoDriver();
  driver.Start = StartDriver;
  Load(Module(4));
  RegisterDriver(driver);
  ASSERT_FALSE(StartPlayer(4100, kDeviceBlaster, 0, 0, 0).failed);
  StartOutput();
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {
      {0x20, 0x60}, {0x21, 0xFE}, {0xFFFF, 0}, {0x20, 0x60}, {0x21, 0xFE}};
  EXPECT_EQ(log.writes, expected);
  EXPECT_EQ(machine.Vector(0x08), vectorSeenByStart);
  StopOutput();
  EXPECT_EQ(machine.Vector(0x08), pc::kBiosTimerHandler);
  EXPECT_EQ(log.primaryMask, 0xFF);
}

TEST_F(OutputSwitching, StopWithoutStartDoesNothing) {
  DriverTable driver = testmod::MonoDriver();
  driver.Stop = StopDriver;
  Start(Module(4), driver);
  StopOutput();
  EXPECT_EQ(stops, 0);
  EXPECT_TRUE(log.writes.empty());
}

}  // namespace
