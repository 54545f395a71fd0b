// The older build's output side on the virtual PC: its fixed ring and tick, the producer
// that only the program's polls run, output switching on lines 0..7, detection over the
// fixed driver array, and its Sound Blaster driver on DMA channel 1 against the card model.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/OlderRig.h"
#include "music/Detect.h"
#include "music/DriverTable.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Setup.h"
#include "music/Vectors.h"
#include "music/drivers/Blaster.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

using namespace music;
using olderrig::BusySong;
using olderrig::Config;
using olderrig::rendered;
using olderrig::Rig;

constexpr const char* kCard = "BLASTER=A220 I5 D1 T3";

// The Sound Blaster at 220h on line 5, as BLASTER names it, with its rendering captured.
MusicResult StartBlaster(Rig& rig, uint16_t port = 0x220, uint8_t irq = 5, SoundDevice device = kDeviceBlaster) {
  return rig.Start(BusySong(), device, port, irq);
}

TEST(OlderOutput, StartPlayerFixesTheTickAndSetsUpTheCardPaused) {
  Rig rig(Config({kCard}), &blasterDriver);
  pc::Machine& machine = rig.machine;
  ASSERT_FALSE(StartBlaster(rig).failed);
  // 410 gives r = 2255 and a tick of 1644 bytes, which the Sound Blaster halves.
  EXPECT_EQ(rateValue, 2255);
  EXPECT_EQ(outputRing.chunkBytes.load(), 822);
  EXPECT_EQ(blasterState.blockSize, 256);
  EXPECT_EQ(outputRing.writePos.load(), 822);
  EXPECT_EQ(outputRing.readPos.load(), 0);
  EXPECT_EQ(stepTable[428], 210);
  // 256 - 54925 / 2255 = 232: 41.7 kHz.
  EXPECT_EQ(machine.blaster->ByteRate(), (pc::SoundRate{1000000, 24}));
  // Channel 1 whatever BLASTER says, masked, auto-initialising over the 2048 bytes.
  const uint32_t ring = pc::Physical(outputRing.segment, outputRing.ringOffset);
  EXPECT_EQ(ring, 0x8700u);
  EXPECT_TRUE(machine.dma.Masked(1));
  EXPECT_EQ(machine.dma.Mode(1), 0x59);
  EXPECT_EQ(machine.dma.Address(1), ring & 0xFFFF);
  EXPECT_EQ(machine.dma.Page(1), ring >> 16);
  EXPECT_EQ(machine.dma.Count(1), 2047);
  EXPECT_TRUE(machine.blaster->Transferring());
  machine.blaster->recordFetched = true;
  pc::IdleUntil(pc::Now() + pc::kPitHz / 10);
  EXPECT_TRUE(machine.blaster->fetched.empty()) << "the first block waits for Start";
}

struct PlayCase {
  const char* name;
  const char* blaster;
  uint16_t pspSegment;    // 0: the usual layout, the ring 16 paragraphs on
  uint32_t ringPhysical;  // where the ring ends up
};
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

class OlderBlasterPlays : public ::testing::TestWithParam<PlayCase> {};

// For three seconds of intro_b's polling, what the card takes by DMA is what the mixer
// rendered, in order, with nothing lost or played early; readPos moves a block per
// interrupt. Stop leaves the card quiet and the line as it was.
TEST_P(OlderBlasterPlays, WhatWasRendered) {
  const PlayCase& c = GetParam();
  Rig rig(Config({std::string("BLASTER=") + c.blaster}, c.pspSegment), &blasterDriver);
  const pc::BlasterSettings card = rig.machine.blaster->Settings();
  ASSERT_FALSE(StartBlaster(rig, card.port, card.irq).failed);
  EXPECT_EQ(pc::Physical(outputRing.segment, outputRing.ringOffset), c.ringPhysical);
  EXPECT_EQ(rig.machine.dma.Page(1), c.ringPhysical >> 16);
  EXPECT_EQ(rig.machine.dma.Address(1), c.ringPhysical & 0xFFFF);

  const uint8_t vector = VectorOfLine(card.irq);
  const pc::FarPointer before = rig.machine.Vector(vector);
  const uint8_t mask = rig.machine.pic.Mask(0);
  rig.machine.blaster->recordFetched = true;
  StartOutput();
  EXPECT_NE(rig.machine.Vector(vector), before);
  // Lines 2 to 6 closed, the card's line and line 7 open.
  EXPECT_EQ(rig.machine.pic.Mask(0), ((mask | 0x7C) & ~0x80 & ~(1 << card.irq)));

  std::set<uint16_t> readPositions;
  const uint64_t end = pc::Now() + 3 * pc::kPitHz;
  PollPlayer();
  EXPECT_TRUE(rig.PlayFrames(210));
  EXPECT_EQ(rig.machine.outputUnderruns, 0u);
  readPositions.insert(outputRing.readPos.load());
  while (pc::Now() < end) {
    pc::IdleUntil(pc::Now() + pc::kPitHz / 1000);
    readPositions.insert(outputRing.readPos.load());
  }
  const std::vector<uint8_t>& played = rig.machine.blaster->fetched;
  ASSERT_GE(played.size(), 2u * 41666);
  ASSERT_LE(played.size(), rendered.size()) << "the card played bytes that were never rendered";
  const auto [p, q] = std::mismatch(played.begin(), played.end(), rendered.begin());
  EXPECT_EQ(p, played.end()) << "first difference at byte " << (p - played.begin()) << " of " << played.size();
  EXPECT_GT(std::count_if(played.begin(), played.end(), [](uint8_t b) { return b != 128; }),
            static_cast<long>(played.size() / 2));
  for (uint16_t r : readPositions) EXPECT_EQ(r % 256, 0) << r;

  StopOutput();
  if (card.dspVersion < 0x0400) {
    EXPECT_FALSE(rig.machine.blaster->SpeakerOn());
  }
  EXPECT_TRUE(rig.machine.dma.Masked(1));
  EXPECT_EQ(rig.machine.Vector(vector), before);
  EXPECT_EQ(rig.machine.pic.Mask(0), mask);
  const size_t stopped = played.size();
  pc::IdleUntil(pc::Now() + pc::kPitHz / 10);
  EXPECT_EQ(rig.machine.blaster->fetched.size(), stopped);
}

// From page offset F800h the 2048 bytes would cross a 64 KB page: the ring moves on by
// 4096. At F7F0h it still fits.
INSTANTIATE_TEST_SUITE_P(Older, OlderBlasterPlays,
                         ::testing::Values(PlayCase{"Line5", "A220 I5 D1 T3", 0, 0x8700},
                                           PlayCase{"Line7Dsp405", "A220 I7 D1 H5 T6", 0, 0x8700},
                                           PlayCase{"Line7Dsp105", "A220 I7 D1 T1", 0, 0x8700},
                                           PlayCase{"AcrossPage", "A220 I5 D1 T3", 0x0F70, 0x10800},
                                           PlayCase{"JustBelowPageEnd", "A220 I5 D1 T3", 0x0F6F, 0xF7F0}),
                         [](const ::testing::TestParamInfo<PlayCase>& c) { return std::string(c.param.name); });

// The driver takes DMA channel 1 whatever BLASTER names: a card on channel 3 waits for
// bytes that never come.
TEST(OlderOutput, TheChannelIsAlwaysOne) {
  Rig rig(Config({"BLASTER=A220 I5 D3 T3"}), &blasterDriver);
  ASSERT_FALSE(StartBlaster(rig).failed);
  rig.machine.blaster->recordFetched = true;
  StartOutput();
  rig.PlayFrames(35);
  EXPECT_FALSE(rig.machine.dma.Masked(1));
  EXPECT_TRUE(rig.machine.dma.Masked(3));
  EXPECT_TRUE(rig.machine.blaster->fetched.empty());
  EXPECT_EQ(outputRing.readPos.load(), 0);
}

// The interrupt handlers only play: without polls writePos stays where the start left
// it while readPos goes round the ring.
TEST(OlderOutput, OnlyThePollsProduce) {
  Rig rig(Config({kCard}), &blasterDriver);
  ASSERT_FALSE(StartBlaster(rig).failed);
  StartOutput();
  std::set<uint16_t> readPositions;
  for (int i = 0; i < 100; ++i) {
    pc::IdleUntil(pc::Now() + pc::kPitHz / 200);
    readPositions.insert(outputRing.readPos.load());
  }
  EXPECT_EQ(outputRing.writePos.load(), 822);
  EXPECT_EQ(readPositions.size(), 8u);
  EXPECT_GT(rig.machine.outputUnderruns, 0u) << "the card ran past what was rendered";
}

// The producer renders only while readPos lies outside writePos .. writePos + chunkBytes,
// both ends included.
TEST(OlderOutput, RoomTest) {
  Rig rig(Config({kCard}), &blasterDriver);
  ASSERT_FALSE(StartBlaster(rig).failed);
  const std::pair<int, bool> cases[] = {{0, false}, {1, false}, {822, false}, {823, true}, {2047, true}};
  for (const auto& [ahead, renders] : cases) {
    SCOPED_TRACE(ahead);
    outputRing.writePos.store(100);
    outputRing.readPos.store(static_cast<uint16_t>((100 + ahead) & kRingMask));
    PollPlayer();
    EXPECT_EQ(outputRing.writePos.load(), renders ? 922 : 100);
  }
}

TEST(OlderOutput, RefusedCards) {
  Rig rig(Config({kCard}), &blasterDriver);
  // No DSP answers at 240h; a line above 7 is one the older output switching cannot open.
  const std::pair<uint16_t, uint8_t> cases[] = {{0x240, 5}, {0x220, 10}};
  for (const auto& [port, irq] : cases) {
    SCOPED_TRACE(irq);
    EXPECT_EQ(StartBlaster(rig, port, irq).code, kErrNoDsp);
    const uint16_t w = outputRing.writePos.load();
    PollPlayer();
    EXPECT_EQ(outputRing.writePos.load(), w) << "the producer stays off";
    FreeModule();
  }
  EXPECT_EQ(StartBlaster(rig, 0x220, 5, 5).code, kErrNoDriver) << "only devices 0..4 exist";
}

TEST(OlderOutput, StopOutputWithoutStartDoesNothing) {
  Rig rig(Config({kCard}), &blasterDriver);
  const uint8_t mask = rig.machine.pic.Mask(0);
  StopOutput();
  EXPECT_EQ(rig.machine.pic.Mask(0), mask);
}

TEST(OlderOutput, SetMasterVolumeKeepsTheByteAndFlagsEveryChannel) {
  Rig rig(Config({kCard}), &blasterDriver);
  ASSERT_FALSE(StartBlaster(rig).failed);
  for (Channel& c : channels) c.flags = 0;
  SetMasterVolume(200);
  EXPECT_EQ(masterVolume.load(), 200);
  for (int c = 0; c < kChannels; ++c) EXPECT_EQ((channels[c].flags & kFlagVolumeChanged) != 0, c < 4) << c;
}

// What detection finds in this environment, as SetupSound asks for it (device 5: the
// devices below it, from the highest), and the record of it in deviceSettings.
struct Detected {
  MusicResult result;
  SoundDevice device = kOlderDevices;
  uint16_t port = 0;
  uint8_t irq = 0;
  uint8_t dma = 0;
};
Detected Detect(const std::vector<std::string>& environment) {
  pc::Machine m(Config(environment));
  pc::ScopedMachine use(m);
  Detected d;
  d.result = DetectDevice(d.device, d.port, d.irq, d.dma);
  RecordDeviceSettings(d.device, d.port, d.irq, d.dma);
  return d;
}

// Detection asks for the devices below 5, from the highest; the Sound Blaster's template
// has no type check, and its line and channel are kept as decimal texts.
TEST(OlderDetect, BlasterAndTheRecordOfIt) {
  struct Case {
    const char* blaster;
    uint16_t port;
    uint8_t irq;
    uint8_t dma;
    const char* irqText;
  };
  const Case cases[] = {
      {"A220 I5 D1 T6", 0x220, 5, 1, "5"}, {"A240 I10 D3 T1", 0x240, 10, 3, "10"}, {"a220 i7 d1", 0x220, 7, 1, "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blaster);
    const Detected d = Detect({"PATH=C:\\", std::string("BLASTER=") + c.blaster});
    ASSERT_FALSE(d.result.failed);
    EXPECT_EQ(d.device, kDeviceBlaster);
    EXPECT_EQ(d.port, c.port);
    EXPECT_EQ(d.irq, c.irq);
    EXPECT_EQ(d.dma, c.dma);
    EXPECT_EQ(deviceSettings.deviceName, "Sound Blaster");
    EXPECT_EQ(deviceSettings.portText, music::FormatHex(c.port, 3));
    EXPECT_EQ(deviceSettings.irqText, c.irqText);
    EXPECT_EQ(deviceSettings.dmaText, std::to_string(c.dma));
    EXPECT_EQ(deviceSettings.musicEnabled, 1);
  }
}

// Detection over the fixed array: 4, 3 and 2 in this order, then the speaker without
// looking; the record keeps line and channel as decimal texts.
TEST(OlderDetect, DevicesInOrder) {
  struct Case {
    std::vector<std::string> environment;
    SoundDevice device;
    const char* name;
    const char* portText;
  };
  const Case cases[] = {
      {{}, kDeviceSpeaker, "Internal Speaker", "000"},
      {{"DAC=1"}, kDeviceDac, "DAC", "001"},
      {{"DAC=1", "BLASTER=A220 I5 D1"}, kDeviceBlaster, "Sound Blaster", "220"},
      {{"BLASTER=A220 I5 D1", "ULTRASND=240,1,1,11,7"}, kDeviceUltrasound, "Gravis Ultrasound", "240"},
      // After the line no D follows: not a Sound Blaster of this template.
      {{"BLASTER=A220 D1 I5 T4"}, kDeviceSpeaker, "Internal Speaker", "000"},
      {{"blaster=A220 I5 D1"}, kDeviceSpeaker, "Internal Speaker", "000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detected d = Detect(c.environment);
    ASSERT_FALSE(d.result.failed);
    EXPECT_EQ(d.device, c.device);
    EXPECT_EQ(deviceSettings.deviceName, c.name);
    EXPECT_EQ(deviceSettings.portText, c.portText);
    EXPECT_EQ(deviceSettings.musicEnabled, 1);
  }
}

// SetupSound with intro_b's 410 finds the card, loads the song and starts the player.
TEST(OlderOutput, SetupSoundStartsThePlayerOnTheCard) {
  Rig rig(Config({kCard}), &blasterDriver);
  rig.bytes = musictest::BuildModule(BusySong());
  SetupSound(410, rig.bytes.data(), rig.bytes.size());
  EXPECT_EQ(deviceSettings.deviceName, "Sound Blaster");
  EXPECT_EQ(deviceSettings.musicEnabled, 1);
  EXPECT_TRUE(songLoaded);
  EXPECT_EQ(currentDriver, &blasterDriver);
  EXPECT_EQ(outputRing.chunkBytes.load(), 822);
  EXPECT_EQ(outputRing.writePos.load(), 822);
}

}  // namespace
