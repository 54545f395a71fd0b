// The older build's Ultrasound driver against the GF1 model: its fixed tick in two
// handlers that swap the timer vector, automatic end-of-interrupt, its volume table and
// pan, the channels' positions, the old handler every third tick and the clock at Stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/OlderRig.h"
#include "music/Detect.h"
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
using musictest::Cell;
using musictest::TestModule;
using musictest::TestSample;

using olderrig::Config;
using olderrig::Hundredths;
using olderrig::Rig;

constexpr const char* kCard = "ULTRASND=240,1,1,11,7";

// Four looped samples on four channels, new notes every row.
TestModule Song() {
  TestModule mod;
  mod.samples = {TestSample{300, 64, 0, 150}, TestSample{211, 50, 0, 100}, TestSample{157, 40, 0, 70},
                 TestSample{400, 30, 0, 0}};
  for (int row = 0; row < 64; ++row) {
    for (int c = 0; c < 4; ++c) mod.Put(0, row, c, Cell(row % 2 ? 428 : 214, static_cast<uint8_t>(c + 1)));
  }
  return mod;
}

MusicResult StartUltrasound(Rig& rig) { return rig.Start(Song(), kDeviceUltrasound, 0x240, 11); }

pc::FarPointer TimerVector(const Rig& rig) { return rig.machine.Vector(0x08); }

TEST(OlderUltrasound, VolumeTable) {
  const std::pair<int, uint16_t> cases[] = {{0, 0xA000}, {1, 0xADC0}, {32, 0xEC80}, {64, 0xFC00}};
  for (const auto& [row, entry] : cases) EXPECT_EQ(kGusVolumeTable[row], entry) << row;
  static_assert(kGusVolumeRows == 65);
}

TEST(OlderUltrasound, InitUploadsWithTheOlderTailAtAFixedRate) {
  Rig rig(Config({kCard}));
  ASSERT_FALSE(StartUltrasound(rig).failed);
  EXPECT_EQ(rig.machine.ultrasound->ActiveVoices(), 14);
  EXPECT_EQ(rateValue, 2422);
  // c = 4 * (198865 div 2422) = 328; 328 * 256 div 428.
  EXPECT_EQ(stepTable[428], 196);
  EXPECT_EQ(outputRing.chunkBytes.load(), 4 * 32);
  EXPECT_EQ(ultrasoundDriver.irq, 0);
  // Each sample is uploaded with 764 bytes behind its playable end: a looped sample's
  // loop repeated, behind the unlooped one (whose last byte the loader clears and whose 32
  // silent bytes count into its length) zeros, and the empty entries share one silence.
  const TestModule mod = Song();
  uint32_t address = 0;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const bool empty = i == 4;
    const TestSample sample = empty ? TestSample{} : mod.samples[static_cast<size_t>(i)];
    const uint32_t data = sample.words * 2u;
    const uint32_t loop = sample.repeatWords * 2u;
    const uint32_t length = loop != 0 ? data : data + 32;
    ASSERT_EQ(song.samples[i].length, length);
    ASSERT_EQ(ultrasoundState.sampleAddresses[i], address);
    int wrong = 0;
    for (uint32_t k = 0; k < length + 764; ++k) {
      uint8_t expected = 0;
      if (loop != 0) expected = musictest::SampleByte(i, k < data ? k : data - loop + (k - data) % loop);
      else if (k + 1 < data) expected = musictest::SampleByte(i, k);
      wrong += rig.machine.ultrasound->MemoryAt(address + k) != expected;
    }
    EXPECT_EQ(wrong, 0);
    address += length + 764;
  }
  for (int i = 5; i < kMaxSamples; ++i)
    ASSERT_EQ(ultrasoundState.sampleAddresses[i], ultrasoundState.sampleAddresses[4]);
}

// Voices whose number plus one has bit 1 clear sit at pan 4, the others at 11.
TEST(OlderUltrasound, StartPansAndSwitchesToAutomaticEndOfInterrupt) {
  Rig rig(Config({kCard}));
  ASSERT_FALSE(StartUltrasound(rig).failed);
  const pc::FarPointer bios = TimerVector(rig);
  StartOutput();
  const uint8_t pans[] = {0x04, 0x0B, 0x0B, 0x04, 0x04, 0x0B, 0x0B, 0x04};
  for (int v = 0; v < 8; ++v) EXPECT_EQ(rig.machine.ultrasound->VoiceState(v).pan, pans[v]) << v;
  EXPECT_TRUE(rig.machine.pic.AutoEoi(0));
  EXPECT_EQ(rig.machine.pic.Mask(0) & 0x7D, 0x7C) << "line 0 open, lines 2 to 6 closed";
  EXPECT_NE(TimerVector(rig), bios);
  StopOutput();
  EXPECT_FALSE(rig.machine.pic.AutoEoi(0));
  EXPECT_EQ(TimerVector(rig), bios);
}

// The fade comes 22670 clocks after the start and puts the update on the vector; the
// update comes 1193 clocks after the fade, applies a tick and puts the fade back: a tick
// of 23863 clocks whatever the song's tempo.
TEST(OlderUltrasound, TwoHandlersSwapTheVectorAtAFixedTick) {
  Rig rig(Config({kCard}));
  ASSERT_FALSE(StartUltrasound(rig).failed);
  StartOutput();
  PollPlayer();
  const pc::FarPointer fade = TimerVector(rig);
  const uint64_t start = pc::Now();
  std::vector<uint64_t> swaps;
  std::vector<uint16_t> reads;
  pc::FarPointer last = fade;
  while (swaps.size() < 6 && pc::Now() < start + pc::kPitHz) {
    pc::Idle();
    if (TimerVector(rig) != last) {
      last = TimerVector(rig);
      swaps.push_back(pc::Now() - start);
      reads.push_back(outputRing.readPos.load());
    }
  }
  // Seen after each handler has run, so each phase looks longer or shorter by what the
  // handlers' own port accesses take (an update with new notes takes the longest).
  ASSERT_EQ(swaps.size(), 6u);
  EXPECT_NEAR(static_cast<double>(swaps[0]), 22670, 100);
  for (size_t i = 1; i < swaps.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(swaps[i] - swaps[i - 1]), i % 2 ? 1193 : 22670, 200) << i;
    if (i >= 2) {
      EXPECT_NEAR(static_cast<double>(swaps[i] - swaps[i - 2]), 23863, 200) << i;
    }
  }
  // The fade leaves readPos; each update moves it a tick of records on.
  EXPECT_EQ(reads[0], 0);
  EXPECT_EQ(reads[1], 128);
  EXPECT_EQ(reads[2], 128);
  EXPECT_EQ(reads[3], 256);
}

// The card follows the producer's records, and the channel's position moves on by 820
// samples of its step each tick: at period 428 a step of 196/1024.
TEST(OlderUltrasound, PositionsMoveOnByATickOfSamples) {
  Rig rig(Config({kCard}));
  ASSERT_FALSE(StartUltrasound(rig).failed);
  // Primed: row 0 restarts every channel at period 214 (a step of 392).
  EXPECT_EQ(channels[0].position, 392u * 820 * 64 >> 16);
  EXPECT_EQ(channels[0].fraction, static_cast<uint16_t>(392u * 820 * 64));
}

// intro_b's polling keeps the records ahead of the card, which plays them; the previous
// timer handler runs every third tick, so the BIOS counts 100 ticks in 300 song ticks, and
// at Stop the clock gets the rest: it shows the time that passed.
TEST(OlderUltrasound, PlaysUnderThePollsAndTheClockEndsRight) {
  Rig rig(Config({kCard}));
  ASSERT_FALSE(StartUltrasound(rig).failed);
  const uint32_t before = Hundredths();
  const uint32_t biosBefore = pc::BiosTicks(rig.machine.memory);
  const uint64_t start = pc::Now();
  StartOutput();
  PollPlayer();
  rig.PlayFrames(700);  // ten seconds
  EXPECT_EQ(rig.machine.outputUnderruns, 0u);
  const uint32_t ticks = ultrasoundState.ticks;
  EXPECT_NEAR(static_cast<double>(ticks), 10.0 * pc::kPitHz / 23863, 2.0);
  EXPECT_EQ(pc::BiosTicks(rig.machine.memory) - biosBefore, ticks / 3);
  // The voices sound.
  rig.machine.RenderSound();
  size_t loud = 0, all = 0;
  for (const pc::SoundRun& run : rig.machine.ultrasound->stream.Take()) {
    for (int16_t v : run.samples) loud += std::abs(v) > 256, ++all;
  }
  EXPECT_GT(loud, all / 2);
  StopOutput();
  const double played = static_cast<double>(pc::Now() - start) / pc::kPitHz * 100;
  EXPECT_NEAR(static_cast<double>(Hundredths() - before), played, 12.0);
}

// Without polls the records run out: the card goes round the ring over old ones.
TEST(OlderUltrasound, OnlyThePollsProduce) {
  Rig rig(Config({kCard}));
  ASSERT_FALSE(StartUltrasound(rig).failed);
  StartOutput();
  pc::IdleUntil(pc::Now() + pc::kPitHz);
  EXPECT_EQ(outputRing.writePos.load(), 128);
  EXPECT_GT(rig.machine.outputUnderruns, 0u);
}

// With ULTRASND and BLASTER both set, the Ultrasound is found first.
TEST(OlderUltrasound, SetupFindsItBeforeTheSoundBlaster) {
  Rig rig(Config({"BLASTER=A220 I5 D1 T3", "ULTRASND=260,1,1,11,7"}));
  rig.bytes = musictest::BuildModule(Song());
  SetupSound(410, rig.bytes.data(), rig.bytes.size());
  EXPECT_EQ(deviceSettings.deviceName, "Gravis Ultrasound");
  EXPECT_EQ(deviceSettings.portText, "260");
  EXPECT_EQ(deviceSettings.irqText, "11");
  EXPECT_EQ(deviceSettings.dmaText, "1");
  EXPECT_EQ(currentDriver, &ultrasoundDriver);
}

}  // namespace
