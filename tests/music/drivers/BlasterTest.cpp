// The two Sound Blaster drivers against the card model: what each card kind plays is what
// the mixer put into the ring, at the rate the driver gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/SyntheticModule.h"
#include "music/DriverTable.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/drivers/Blaster.h"
#include "music/drivers/BlasterPro.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

using namespace music;
using testmod::Module;

// Four saws of different lengths at different pitches, new notes every eight rows, so
// that no two ticks of the ring are alike. A tempo other than 125 comes in `tempoRow`.
Module SawSong(uint8_t bpm, int tempoRow = 0) {
  Module m(4);
  for (int s = 0; s < 4; ++s) {
    testmod::Sample& smp = m.samples[s];
    const int length = 64 + 50 * s;
    for (int i = 0; i < length; ++i) smp.data.push_back(static_cast<int8_t>((i * 251 / length) - 125 + s));
    smp.repeatWords = static_cast<uint16_t>(length / 2);
    smp.volume = static_cast<uint8_t>(64 - 9 * s);
  }
  const uint16_t periods[] = {428, 381, 339, 302, 285, 254, 226, 214};
  for (int row = 0; row < 64; row += 8) {
    for (int c = 0; c < 4; ++c) {
      m.Cell(0, row, c, periods[(row / 8 + 3 * c) % 8], static_cast<uint8_t>(c + 1));
    }
  }
  if (bpm != 125) m.Cell(0, tempoRow, 3, periods[(tempoRow / 8 + 9) % 8], 4, 15, bpm);
  return m;
}

// Every byte the driver's RenderTick puts into the ring, in the order it goes in.
std::vector<uint8_t> rendered;
void (*renderedBy)() = nullptr;
void CaptureTick() {
  const uint16_t from = outputRing.writePos.load();
  renderedBy();
  const uint16_t to = outputRing.writePos.load();
  for (uint16_t p = from; p != to; p = static_cast<uint16_t>((p + 1) & kRingMask)) {
    rendered.push_back(outputRing.bytes[p]);
  }
}

pc::MachineConfig Config(const char* blaster, uint16_t pspSegment = 0) {
  pc::MachineConfig c;
  c.defaultCard = false;
  if (blaster != nullptr) c.environment = {std::string("BLASTER=") + blaster};
  if (pspSegment != 0) c.dos.pspSegment = pspSegment;
  return c;
}

// A machine with the card the BLASTER value names (or, with a version, that card with a
// DSP no BLASTER type gives), both drivers registered, and what they render captured.
class Rig {
public:
  explicit Rig(const pc::MachineConfig& config, uint16_t dspVersion = 0) : machine(config), use(machine) {
    if (dspVersion != 0) {
      pc::BlasterSettings s = machine.blaster->Settings();
      s.dspVersion = dspVersion;
      machine.soundSources.clear();
      machine.blaster.reset();
      machine.blaster = std::make_unique<pc::SoundBlaster>(s, machine.clock, machine.scheduler, machine.pic,
                                                           machine.dma, machine.bus);
      machine.soundSources.push_back(machine.blaster.get());
    }
    ResetPlayer();
    ClearDriverList();
    RegisterBlaster();
    RegisterBlasterPro();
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

  DriverTable& Driver(SoundDevice device) { return device == kDeviceBlaster ? blasterDriver : blasterProDriver; }

  // Loads the song and starts the player on the device with the card's own settings, as
  // detection would give them.
  MusicResult Start(const Module& m, SoundDevice device, uint16_t rate = 4100, uint16_t port = 0) {
    const std::vector<uint8_t> bytes = m.Bytes();
    EXPECT_FALSE(LoadModule(bytes.data(), bytes.size()).failed);
    DriverTable& d = Driver(device);
    if (hooked_ == nullptr) {
      hooked_ = &d;
      renderedBy = d.RenderTick;
      d.RenderTick = CaptureTick;
    }
    const pc::BlasterSettings s = machine.blaster != nullptr ? machine.blaster->Settings() : pc::BlasterSettings{};
    return StartPlayer(rate, device, port != 0 ? port : s.port, s.irq, s.dma);
  }

  // The bytes of the card's last run, which began with the rate its driver set.
  pc::SoundRun LastRun() {
    machine.RenderSound();
    std::vector<pc::SoundRun> runs = machine.blaster->stream.Take();
    for (pc::SoundRun& r : runs) taken_.push_back(std::move(r));
    pc::SoundRun whole;
    for (const pc::SoundRun& r : taken_) {
      if (r.firstIndex == 0) whole = pc::SoundRun{r.startClock, r.rate, r.channels, 0, {}};
      whole.samples.insert(whole.samples.end(), r.samples.begin(), r.samples.end());
    }
    return whole;
  }

  pc::Machine machine;
  pc::ScopedMachine use;

private:
  DriverTable* hooked_ = nullptr;
  std::vector<pc::SoundRun> taken_;
};

std::vector<uint8_t> Bytes(const pc::SoundRun& run) {
  std::vector<uint8_t> b;
  b.reserve(run.samples.size());
  for (int16_t s : run.samples) b.push_back(pc::SoundStream::ToUnsigned8(s));
  return b;
}

bool SameRate(pc::SoundRate a, pc::SoundRate b) { return a.num * b.den == b.num * a.den; }

struct PlayCase {
  const char* name;
  const char* blaster;
  uint16_t dspVersion;  // 0: the one the BLASTER type gives
  SoundDevice device;
  uint16_t pspSegment;  // 0: the usual layout; the ring starts 16 paragraphs on
  uint8_t bpm;
  int tempoRow;
  int channels;           // of the card's output
  pc::SoundRate frames;   // frames a second
  uint16_t block;         // readPos steps
  uint32_t ringPhysical;  // where the ring ends up
};
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

// 41 kHz: 1000000 / (256 - 232) mono, twice that in bytes for the Pro, 41000 frames on
// the 16-bit card.
constexpr pc::SoundRate kMonoRate{1000000, 24};
constexpr pc::SoundRate kSixteenRate{41000, 1};
constexpr uint32_t kUsualRing = 0x8700;  // image at 0870h

class CardPlaysTheRing : public ::testing::TestWithParam<PlayCase> {};

// Headless, over many laps of the ring: what the card plays is what the mixer rendered,
// in order, nothing lost or repeated; then Stop leaves the card quiet and the DMA channel
// masked.
TEST_P(CardPlaysTheRing, ByteForByte) {
  const PlayCase& c = GetParam();
  Rig rig(Config(c.blaster, c.pspSegment), c.dspVersion);
  ASSERT_NE(rig.machine.blaster, nullptr);
  const MusicResult r = rig.Start(SawSong(c.bpm, c.tempoRow), c.device);
  ASSERT_FALSE(r.failed) << std::hex << r.code;
  EXPECT_EQ(pc::Physical(outputRing.segment, outputRing.ringOffset), c.ringPhysical);
  const uint8_t dma = rig.machine.blaster->Settings().dma;
  EXPECT_EQ(rig.machine.dma.Page(dma), c.ringPhysical >> 16);
  EXPECT_EQ(rig.machine.dma.Address(dma), c.ringPhysical & 0xFFFF);
  EXPECT_TRUE(rig.machine.dma.AutoInit(dma));
  EXPECT_TRUE(rig.machine.dma.Masked(dma));

  StartOutput();
  EXPECT_TRUE(rig.machine.blaster->Transferring());
  EXPECT_EQ(rig.machine.blaster->Stereo(), c.channels == 2);
  std::set<uint16_t> readPositions;
  const uint64_t end = pc::Now() + pc::kPitHz;  // one second
  while (pc::Now() < end) {
    pc::IdleUntil(pc::Now() + pc::kPitHz / 1000);
    readPositions.insert(outputRing.readPos.load());
  }
  const pc::SoundRun run = rig.LastRun();
  EXPECT_EQ(run.channels, c.channels);
  EXPECT_TRUE(SameRate(run.rate, c.frames)) << run.rate.num << "/" << run.rate.den;
  std::set<uint16_t> blockStarts;
  for (uint32_t p = 0; p < kRingBytes; p += c.block) blockStarts.insert(static_cast<uint16_t>(p));
  EXPECT_EQ(readPositions, blockStarts);

  const std::vector<uint8_t> played = Bytes(run);
  ASSERT_GE(played.size(), 8u * kRingBytes);
  ASSERT_LE(played.size(), rendered.size()) << "the card played bytes that were never rendered";
  const auto [p, q] = std::mismatch(played.begin(), played.end(), rendered.begin());
  EXPECT_EQ(p, played.end()) << "first difference at byte " << (p - played.begin()) << " of " << played.size();
  // Far from silence throughout: the song really is in there.
  EXPECT_GT(std::count_if(played.begin(), played.end(), [](uint8_t b) { return b != 128; }),
            static_cast<long>(played.size() / 2));

  StopOutput();
  EXPECT_FALSE(rig.machine.blaster->Transferring());
  EXPECT_TRUE(rig.machine.dma.Masked(dma));
  EXPECT_FALSE(rig.machine.dma.AutoInit(dma));
  if (rig.machine.blaster->Settings().dspVersion < 0x0400) {
    EXPECT_FALSE(rig.machine.blaster->SpeakerOn());
  }
  EXPECT_EQ(rig.machine.blaster->MixerRegister(0x0E) & 0x22, 0);
  EXPECT_EQ(rig.machine.blaster->MixerRegister(0x0C) & 0x08, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Blaster, CardPlaysTheRing,
    ::testing::Values(
        PlayCase{"Dsp105Mono", "A220 I7 D1 T1", 0, kDeviceBlaster, 0, 125, 0, 1, kMonoRate, 256, kUsualRing},
        PlayCase{"Dsp200Mono", "A220 I7 D1 T3", 0x0200, kDeviceBlaster, 0, 125, 0, 1, kMonoRate, 256, kUsualRing},
        PlayCase{"Dsp201Mono", "A220 I5 D1 T3", 0, kDeviceBlaster, 0, 125, 0, 1, kMonoRate, 256, kUsualRing},
        PlayCase{"Dsp302Mono", "A220 I7 D1 T4", 0, kDeviceBlaster, 0, 125, 0, 1, kMonoRate, 256, kUsualRing},
        PlayCase{"Dsp405Mono", "A220 I7 D1 H5 T6", 0, kDeviceBlaster, 0, 125, 0, 1, kMonoRate, 256, kUsualRing},
        PlayCase{"Dsp302Stereo", "A220 I7 D1 T4", 0, kDeviceBlasterPro, 0, 125, 0, 2, kMonoRate, 512, kUsualRing},
        PlayCase{"Dsp405Stereo", "A220 I5 D1 H5 T6", 0, kDeviceBlasterPro, 0, 125, 0, 2, kSixteenRate, 512, kUsualRing},
        // Tempo 32 from row 1: ticks of more than half the ring, in blocks of the first tick's;
        // from row 0: blocks no longer than the first tick.
        PlayCase{"Dsp405StereoSlow", "A220 I7 D1 H5 T6", 0, kDeviceBlasterPro, 0, 32, 1, 2, kSixteenRate, 512,
                 kUsualRing},
        PlayCase{"Dsp201MonoSlow", "A220 I7 D1 T3", 0, kDeviceBlaster, 0, 32, 1, 1, kMonoRate, 256, kUsualRing},
        PlayCase{"Dsp201MonoSlowFromStart", "A220 I7 D1 T3", 0, kDeviceBlaster, 0, 32, 0, 1, kMonoRate, 512,
                 kUsualRing},
        PlayCase{"Dsp302StereoSlowFromStart", "A220 I7 D1 T4", 0, kDeviceBlasterPro, 0, 32, 0, 2, kMonoRate, 1024,
                 kUsualRing},
        PlayCase{"Dsp405StereoSlowFromStart", "A220 I7 D1 H5 T6", 0, kDeviceBlasterPro, 0, 32, 0, 2, kSixteenRate, 1024,
                 kUsualRing},
        // Rings at page offsets F000h and F800h go to the next page, with the carry plane
        // in their place; at EFF0h the ring still fits.
        PlayCase{"Dsp105MonoAcrossPage", "A220 I7 D3 T1", 0, kDeviceBlaster, 0x0EF0, 125, 0, 1, kMonoRate, 256,
                 0x10000},
        PlayCase{"Dsp201MonoJustBelowPageEnd", "A220 I7 D2 T3", 0, kDeviceBlaster, 0x0EEF, 125, 0, 1, kMonoRate, 256,
                 0x0EFF0},
        PlayCase{"Dsp302StereoAcrossPage", "A220 I10 D2 T4", 0, kDeviceBlasterPro, 0x0EF0, 125, 0, 2, kMonoRate, 512,
                 0x10000},
        PlayCase{"Dsp405StereoAcrossPage", "A220 I11 D3 H5 T6", 0, kDeviceBlasterPro, 0x0F70, 125, 0, 2, kSixteenRate,
                 512, 0x10800}),
    [](const ::testing::TestParamInfo<PlayCase>& c) { return std::string(c.param.name); });

struct RefusedCase {
  const char* name;
  const char* blaster;  // null: no card at all
  SoundDevice device;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class InitRefuses : public ::testing::TestWithParam<RefusedCase> {};

// No DSP at the port, or a card below the Pro for the stereo driver: 0x104, the no-sound
// driver bound, and DMA channel 1 as the program found it, with the ring where it was
// put even though its page offset is F000h.
TEST_P(InitRefuses, WithTheDmaChannelUntouched) {
  const RefusedCase& c = GetParam();
  Rig rig(Config(c.blaster, 0x0EF0));
  pc::Out8(0x0C, 0);
  pc::Out8(0x0B, 0x45);
  pc::Out8(0x02, 0x34);
  pc::Out8(0x02, 0x12);
  pc::Out8(0x03, 0xFF);
  pc::Out8(0x03, 0x00);
  pc::Out8(0x83, 0x05);
  pc::Out8(0x0A, 0x01);
  const MusicResult r = rig.Start(SawSong(125), c.device, 4100, 0x220);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.code, kErrNoDsp);
  EXPECT_EQ(currentDriver->device, kDeviceNoSound);
  EXPECT_EQ(rig.machine.dma.Mode(1), 0x45);
  EXPECT_EQ(rig.machine.dma.Address(1), 0x1234);
  EXPECT_EQ(rig.machine.dma.Count(1), 0x00FF);
  EXPECT_EQ(rig.machine.dma.Page(1), 0x05);
  EXPECT_FALSE(rig.machine.dma.Masked(1));
  EXPECT_EQ(outputRing.ringOffset, 0);
}

INSTANTIATE_TEST_SUITE_P(Blaster, InitRefuses,
                         ::testing::Values(RefusedCase{"NoCardMono", nullptr, kDeviceBlaster},
                                           RefusedCase{"NoCardStereo", nullptr, kDeviceBlasterPro},
                                           RefusedCase{"CardElsewhere", "A240 I7 D1 T4", kDeviceBlaster},
                                           RefusedCase{"Dsp105Stereo", "A220 I7 D1 T1", kDeviceBlasterPro},
                                           RefusedCase{"Dsp201Stereo", "A220 I7 D1 T3", kDeviceBlasterPro}),
                         [](const ::testing::TestParamInfo<RefusedCase>& c) { return std::string(c.param.name); });

uint16_t ackPort = 0;
void AcknowledgeOnly() {
  pc::In8(static_cast<uint16_t>(ackPort + 0xE));
  pc::Out8(0x20, 0x20);
}

// Up to DSP 2.00 every block is a command of its own, which the handler gives; from 2.01
// on the card runs on by itself. A handler that only acknowledges shows which it is.
TEST(BlasterMono, SingleCycleUpToDsp200) {
  struct Case {
    const char* blaster;
    uint16_t version;
    bool runsOn;
  };
  for (const Case& c : {Case{"A220 I7 D1 T1", 0, false}, Case{"A220 I7 D1 T3", 0x0200, false},
                        Case{"A220 I7 D1 T3", 0, true}, Case{"A220 I7 D1 H5 T6", 0, true}}) {
    Rig rig(Config(c.blaster), c.version);
    const uint16_t version = rig.machine.blaster->Settings().dspVersion;
    ASSERT_FALSE(rig.Start(SawSong(125), kDeviceBlaster).failed);
    StartOutput();
    ackPort = rig.machine.blaster->Settings().port;
    rig.machine.SetVector(0x0F, pc::AddressOf(AcknowledgeOnly));
    pc::IdleUntil(pc::Now() + pc::kPitHz / 20);  // 2083 bytes: eight blocks
    EXPECT_EQ(rig.machine.blaster->Transferring(), c.runsOn) << std::hex << version;
  }
}

// The filter bits follow mixRate10: output filter bypass above 3600, input filter above
// 1800; the stereo bit only for the stereo driver.
TEST(BlasterMixer, FilterBitsByRate) {
  struct Case {
    uint16_t rate;
    SoundDevice device;
    uint8_t output;  // register 0Eh, bits 1 and 5
    uint8_t input;   // register 0Ch, bit 3
  };
  for (const Case& c : {Case{1800, kDeviceBlaster, 0x00, 0x00}, Case{1801, kDeviceBlaster, 0x00, 0x08},
                        Case{3600, kDeviceBlaster, 0x00, 0x08}, Case{3601, kDeviceBlaster, 0x20, 0x08},
                        Case{1800, kDeviceBlasterPro, 0x02, 0x00}, Case{3601, kDeviceBlasterPro, 0x22, 0x08}}) {
    Rig rig(Config("A220 I7 D1 T4"));
    pc::Out8(0x224, 0x0E);
    pc::Out8(0x225, 0x11);  // bits the drivers leave alone
    pc::Out8(0x224, 0x0C);
    pc::Out8(0x225, 0x44);
    ASSERT_FALSE(rig.Start(SawSong(125), c.device, c.rate).failed);
    StartOutput();
    EXPECT_EQ(rig.machine.blaster->MixerRegister(0x0E), 0x11 | c.output) << c.rate << " device " << c.device;
    EXPECT_EQ(rig.machine.blaster->MixerRegister(0x0C), 0x44 | c.input) << c.rate << " device " << c.device;
    StopOutput();
    EXPECT_EQ(rig.machine.blaster->MixerRegister(0x0E), 0x11);
    EXPECT_EQ(rig.machine.blaster->MixerRegister(0x0C), 0x44);
  }
}

// Channel 0 holds +64 and channel 1 -64: at volume 63, row 62, they contribute 190 and
// 66, the silent channels 128 each, two channels a side shifted right by 1.
TEST(BlasterStereo, EvenChannelsLeftOddChannelsRight) {
  for (const char* blaster : {"A220 I7 D1 T4", "A220 I7 D1 H5 T6"}) {
    Rig rig(Config(blaster));
    Module m(4);
    m.samples[0] = testmod::Constant(64);
    m.samples[1] = testmod::Constant(-64);
    m.Cell(0, 0, 0, 428, 1);
    m.Cell(0, 0, 1, 428, 2);
    ASSERT_FALSE(rig.Start(m, kDeviceBlasterPro).failed);
    StartOutput();
    pc::IdleUntil(pc::Now() + pc::kPitHz / 10);
    const pc::SoundRun run = rig.LastRun();
    ASSERT_EQ(run.channels, 2);
    const std::vector<uint8_t> bytes = Bytes(run);
    ASSERT_GE(bytes.size(), 4000u);
    for (size_t i = 0; i < bytes.size(); ++i) {
      ASSERT_EQ(bytes[i], i % 2 == 0 ? (190 + 128) >> 1 : (66 + 128) >> 1) << blaster << " byte " << i;
    }
  }
}

// The card's interrupt comes on line 7 while the driver waits on line 5: the start
// sequence gives up after its 50 ms and leaves output stopped, the channel back over
// the ring and masked.
TEST(BlasterStereo, StartSequenceGivesUpWhenNoInterruptComes) {
  Rig rig(Config("A220 I7 D1 T4"));
  const std::vector<uint8_t> bytes = SawSong(125).Bytes();
  ASSERT_FALSE(LoadModule(bytes.data(), bytes.size()).failed);
  ASSERT_FALSE(StartPlayer(4100, kDeviceBlasterPro, 0x220, 5, 1).failed);
  const uint64_t start = pc::Now();
  StartOutput();
  const uint64_t waited = pc::Now() - start;
  EXPECT_GE(waited, pc::kPitHz / 20);
  EXPECT_LT(waited, pc::kPitHz / 10);
  EXPECT_FALSE(rig.machine.blaster->Transferring());
  EXPECT_TRUE(rig.machine.dma.Masked(1));
  EXPECT_EQ(rig.machine.dma.Address(1), kUsualRing);
  EXPECT_EQ(rig.machine.dma.Count(1), kRingBytes - 1);
  pc::IdleUntil(pc::Now() + pc::kPitHz / 10);
  EXPECT_EQ(outputRing.readPos.load(), 0);
}

}  // namespace
