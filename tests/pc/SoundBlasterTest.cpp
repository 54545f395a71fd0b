#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

constexpr uint16_t kBase = 0x220;
constexpr uint16_t kBaseStatus = kBase + 0xE;

int blockEnds = 0;
uint64_t blockEndAt = 0;
std::vector<uint64_t> blockEndTimes;
// Takes the time before its own port accesses can add to it. Reading the status port acknowledges
// the card, and 20h to port 20h ends the interrupt at the controller; without that no further IRQ
// 7 would be delivered.
void CountBlockEnd() {
  ++blockEnds;
  blockEndAt = pc::Now();
  blockEndTimes.push_back(blockEndAt);
  (void)pc::In8(kBaseStatus);
  pc::Out8(0x20, 0x20);
}

pc::MachineConfig WithBlaster(const char* value) {
  pc::MachineConfig c;
  c.environment = {std::string("BLASTER=") + value};
  return c;
}

// Bit 7 stays set while the DSP cannot take a byte. The wait has no limit, so a card must sit at
// kBase.
void Dsp(uint8_t v) {
  while (pc::In8(kBase + 0xC) & 0x80) {}
  pc::Out8(kBase + 0xC, v);
}

// Bit 7 of the status port says a byte is waiting. Gives -1 if none comes within 1024 polls.
int ReadDsp() {
  for (int i = 0; i < 1024; ++i) {
    if (pc::In8(kBase + 0xE) & 0x80) return pc::In8(kBase + 0xA);
  }
  return -1;
}

// A 1 and then a 0 at the reset port restart the DSP, which answers AAh when ready.
int ResetDsp() {
  pc::Out8(kBase + 6, 1);
  pc::Out8(kBase + 6, 0);
  return ReadDsp();
}

// DMA channel 1 reading `count` bytes at physical 0x20000, auto-initialising or not.
void ProgramDma(uint16_t count, bool autoInit) {
  // Masks the channel while its registers are half written.
  pc::Out8(0x0A, 0x05);
  // Resets the byte flip-flop, so that the address and count writes below start with their low
  // bytes.
  pc::Out8(0x0C, 0);
  pc::Out8(0x0B, autoInit ? 0x59 : 0x49);
  pc::Out8(0x02, 0x00);
  pc::Out8(0x02, 0x00);
  // The controller counts one transfer more than its register holds: 100 bytes are written as 99,
  // 4096 as 0FFFh.
  pc::Out8(0x03, static_cast<uint8_t>(count - 1));
  pc::Out8(0x03, static_cast<uint8_t>((count - 1) >> 8));
  pc::Out8(0x83, 0x02);
  pc::Out8(0x0A, 0x01);
}

// Joins the samples of all runs taken, whatever their rate, as the unsigned bytes the DSP was fed.
std::vector<uint8_t> Played(pc::Machine& m) {
  std::vector<uint8_t> bytes;
  for (const pc::SoundRun& run : m.blaster->stream.Take()) {
    for (int16_t s : run.samples) bytes.push_back(pc::SoundStream::ToUnsigned8(s));
  }
  return bytes;
}

TEST(SoundBlasterCard, BlasterTypesGiveTheirDspVersions) {
  struct Case {
    const char* value;
    int major, minor;
  };
  for (const Case& c : {Case{"A220 I7 D1 T1", 1, 5}, Case{"A220 I7 D1 T3", 2, 1}, Case{"A220 I7 D1 T4", 3, 2},
                        Case{"A220 I7 D1 H5 T6", 4, 5}, Case{"a220 i5 d1", 2, 1}}) {
    pc::Machine m(WithBlaster(c.value));
    pc::ScopedMachine use(m);
    ASSERT_NE(m.blaster, nullptr) << c.value;
    EXPECT_EQ(ResetDsp(), 0xAA) << c.value;
    // Command E1h queues two bytes, the major version first.
    Dsp(0xE1);
    EXPECT_EQ(ReadDsp(), c.major) << c.value;
    EXPECT_EQ(ReadDsp(), c.minor) << c.value;
  }
}

TEST(SoundBlasterCard, DefaultCardOnlyWithoutCardVariables) {
  pc::Machine plain{pc::MachineConfig{}};
  ASSERT_NE(plain.blaster, nullptr);
  // The major version is in the high byte: 0405h is 4.05.
  EXPECT_EQ(plain.blaster->Settings().dspVersion, 0x0405);
  EXPECT_EQ(plain.Environment().back(), "BLASTER=A220 I7 D1 H5 T6");
  pc::MachineConfig dac;
  dac.environment = {"DAC=1"};
  EXPECT_EQ(pc::Machine(dac).blaster, nullptr);
  pc::MachineConfig speaker;
  speaker.card = "speaker";
  EXPECT_EQ(pc::Machine(speaker).blaster, nullptr);
  // Another port moves the whole card.
  pc::Machine moved(WithBlaster("A240 I5 D3 T4"));
  EXPECT_EQ(moved.blaster->Settings().port, 0x240);
  EXPECT_EQ(moved.blaster->Settings().irq, 5);
  EXPECT_EQ(moved.blaster->Settings().dma, 3);
}

TEST(SoundBlasterCard, NothingAnswersWhereNoCardSits) {
  pc::Machine m(WithBlaster("A240 I7 D1 T3"));
  pc::ScopedMachine use(m);
  // Not compared with -1: an open bus that reads FFh has bit 7 set, so ReadDsp would return that
  // FFh as data.
  EXPECT_NE(ResetDsp(), 0xAA);  // at 220h only the open bus answers
}

TEST(SoundBlasterCard, SingleCycleBlockPlaysItsBytesAtTheRateThenInterrupts) {
  pc::Machine m(WithBlaster("A220 I7 D1 T1"));
  pc::ScopedMachine use(m);
  uint8_t* data = m.memory.At(0x20000);
  for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(ResetDsp(), 0xAA);
  ProgramDma(100, false);
  blockEnds = 0;
  // IRQ 7 arrives at vector 8 + 7 = 0Fh, and bit 7 of port 21h must be clear to let it through.
  m.SetVector(0x0F, pc::AddressOf(&CountBlockEnd));
  pc::Out8(0x21, static_cast<uint8_t>(pc::In8(0x21) & ~0x80));
  Dsp(0xD1);
  Dsp(0x40);
  // The time constant is 256 minus the microseconds per byte: 156 gives 100 microseconds.
  Dsp(256 - 100);  // 10000 bytes a second
  const uint64_t start = m.clock.Now();
  Dsp(0x14);
  // The length goes low byte first and less one, so 99 and 0 mean 100 bytes.
  Dsp(99);
  Dsp(0);
  // 100 bytes at 10 kHz last 10 ms; the interrupt comes then, not before.
  pc::IdleUntil(start + pc::kPitHz / 100 + 500);
  ASSERT_EQ(blockEnds, 1);
  EXPECT_NEAR(static_cast<double>(blockEndAt - start), pc::kPitHz / 100.0, 150.0);
  m.RenderSound();
  const std::vector<uint8_t> played = Played(m);
  std::vector<uint8_t> expected(data, data + 100);
  // The run starts with the time constant; the block comes from the slot after 0x14.
  ASSERT_GE(played.size(), 100u);
  // The data counts up from 1, so the first 1 marks where the block begins.
  const auto first = std::find(played.begin(), played.end(), uint8_t{1});
  ASSERT_NE(first, played.end());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), first));
  // After the single block the DAC holds its last value.
  EXPECT_TRUE(std::all_of(first + 100, played.end(), [](uint8_t b) { return b == 100; }));
}

// The block size of command 48h, for the auto-initialising output at the normal (1Ch) and
// the high speed (90h).
TEST(SoundBlasterCard, AutoInitialiseRunsTheRingRoundAndInterruptsPerBlock) {
  for (const uint8_t command : {uint8_t{0x1C}, uint8_t{0x90}}) {
    SCOPED_TRACE(testing::Message() << "command " << int{command});
    pc::Machine m(WithBlaster("A220 I7 D1 T3"));
    pc::ScopedMachine use(m);
    uint8_t* data = m.memory.At(0x20000);
    // Neighbouring bytes differ by 7, so a byte skipped or fetched twice shows at once.
    for (int i = 0; i < 4096; ++i) data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(ResetDsp(), 0xAA);
    m.blaster->recordFetched = true;
    ProgramDma(4096, true);
    blockEndTimes.clear();
    m.SetVector(0x0F, pc::AddressOf(&CountBlockEnd));
    pc::Out8(0x21, static_cast<uint8_t>(pc::In8(0x21) & ~0x80));
    Dsp(0x40);
    Dsp(256 - 25);  // 40 kHz
    Dsp(0x48);
    // 01FFh is 511, the block size less one.
    Dsp(0xFF);
    Dsp(0x01);  // 512-byte blocks
    Dsp(command);
    pc::IdleUntil(m.clock.Now() + pc::kPitHz / 4);  // 10000 bytes
    m.RenderSound();
    const std::vector<uint8_t>& got = m.blaster->fetched;
    ASSERT_GE(got.size(), 9990u);
    ASSERT_LE(got.size(), 10001u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<uint8_t>((i % 4096) * 7)) << i;
    // One interrupt per 512 bytes, 512 / 40000 s apart: 15272.7 clocks.
    ASSERT_EQ(blockEndTimes.size(), 19u);  // 10000 bytes hold 19 whole blocks
    // Measured from the first interrupt, so the delay in starting cancels out. The tolerance does
    // not grow with k: at k = 18, some 274909 clocks on, 2 clocks are still the limit, which
    // catches a drifting rate.
    for (size_t k = 1; k < blockEndTimes.size(); ++k) {
      EXPECT_NEAR(static_cast<double>(blockEndTimes[k] - blockEndTimes[0]),
                  static_cast<double>(k * 512 * pc::kPitHz) / 40000.0, 2.0)
          << k;
    }
  }
}

// Bytes 10h, 20h, ... 80h at the DMA buffer, the DSP reset and the mixer's stereo bit set.
void ResetForStereo(pc::Machine& m) {
  uint8_t* data = m.memory.At(0x20000);
  for (int i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(0x10 * (i + 1));
  ASSERT_EQ(ResetDsp(), 0xAA);
  pc::Out8(kBase + 4, 0x0E);
  pc::Out8(kBase + 5, 0x02);
}

TEST(SoundBlasterCard, StereoBytesAlternateRightFirstAfterAReset) {
  pc::Machine m(WithBlaster("A220 I7 D1 T4"));
  pc::ScopedMachine use(m);
  ASSERT_NO_FATAL_FAILURE(ResetForStereo(m));
  ProgramDma(8, false);
  Dsp(0x40);
  Dsp(256 - 50);
  Dsp(0xD1);
  Dsp(0x14);
  Dsp(7);
  Dsp(0);
  pc::IdleUntil(m.clock.Now() + pc::kPitHz / 1000);
  m.RenderSound();
  const std::vector<pc::SoundRun> runs = m.blaster->stream.Take();
  ASSERT_FALSE(runs.empty());
  const pc::SoundRun& run = runs.back();
  ASSERT_EQ(run.channels, 2);
  EXPECT_EQ(run.rate, (pc::SoundRate{1000000, 100}));
  std::vector<uint8_t> bytes;
  for (int16_t s : run.samples) bytes.push_back(pc::SoundStream::ToUnsigned8(s));
  // Bytes 10h, 20h, ... go right, left, right, ...: frames (20h, 10h), (40h, 30h), ...
  ASSERT_GE(bytes.size(), 8u);
  const std::vector<uint8_t> frames = {0x20, 0x10, 0x40, 0x30, 0x60, 0x50, 0x80, 0x70};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), frames.begin(), frames.end()), bytes.end());
}

// After one right byte the next block starts on its left byte. Frames are made every
// second slot, so where the block starts on the frame's first slot its bytes pair up as
// (left, right) in order; the waits between the blocks make both starts come.
TEST(SoundBlasterCard, StereoBlockStartingOnTheLeftByteKeepsItsPairs) {
  const std::vector<uint8_t> frames = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  int paired = 0;
  for (int wait = 0; wait < 4; ++wait) {
    pc::Machine m(WithBlaster("A220 I7 D1 T4"));
    pc::ScopedMachine use(m);
    ASSERT_NO_FATAL_FAILURE(ResetForStereo(m));
    Dsp(0x40);
    Dsp(256 - 50);
    Dsp(0xD1);
    const auto block = [](uint16_t bytes) {
      ProgramDma(bytes, false);
      Dsp(0x14);
      Dsp(static_cast<uint8_t>(bytes - 1));
      Dsp(static_cast<uint8_t>((bytes - 1) >> 8));
    };
    block(1);
    pc::IdleUntil(m.clock.Now() + 200 + 60 * static_cast<uint64_t>(wait));
    block(8);
    pc::IdleUntil(m.clock.Now() + pc::kPitHz / 1000);
    m.RenderSound();
    const std::vector<uint8_t> bytes = Played(m);
    if (std::search(bytes.begin(), bytes.end(), frames.begin(), frames.end()) != bytes.end()) ++paired;
  }
  EXPECT_GE(paired, 1);
}

// --- Strict as the chip ---

// The port the block-end handler reads to acknowledge, or 0 for none.
uint16_t acknowledgePort = 0;
void AcknowledgeAtPort() {
  blockEndTimes.push_back(pc::Now());
  if (acknowledgePort != 0) (void)pc::In8(acknowledgePort);
  pc::Out8(0x20, 0x20);
}

void OpenLine7(pc::Machine& m) {
  m.SetVector(0x0F, pc::AddressOf(&AcknowledgeAtPort));
  pc::Out8(0x21, static_cast<uint8_t>(pc::In8(0x21) & ~0x80));
}

// The DSP's line stays high until the driver acknowledges; without that there is no new
// edge for the controller, so a driver that forgets it hears one block's interrupt only.
TEST(SoundBlasterStrict, ABlockInterruptComesOnlyAfterThePreviousOneWasAcknowledged) {
  struct Case {
    const char* name;
    const char* blaster;
    uint16_t port;
    size_t interrupts;  // in 10000 bytes of 512-byte blocks
  };
  const Case cases[] = {
      {"read of base+0Eh", "A220 I7 D1 T3", kBase + 0xE, 19},
      {"no acknowledge", "A220 I7 D1 T3", 0, 1},
      {"base+0Fh is the 16-bit one's", "A220 I7 D1 H5 T6", kBase + 0xF, 1},
      {"the 16-bit card's 8-bit one at base+0Eh", "A220 I7 D1 H5 T6", kBase + 0xE, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m(WithBlaster(c.blaster));
    pc::ScopedMachine use(m);
    ASSERT_EQ(ResetDsp(), 0xAA);
    ProgramDma(4096, true);
    blockEndTimes.clear();
    acknowledgePort = c.port;
    OpenLine7(m);
    Dsp(0x40);
    Dsp(256 - 25);  // 40 kHz
    Dsp(0x48);
    Dsp(0xFF);
    Dsp(0x01);
    Dsp(0x1C);
    pc::IdleUntil(m.clock.Now() + pc::kPitHz / 4);
    EXPECT_EQ(blockEndTimes.size(), c.interrupts);
    EXPECT_TRUE(m.blaster->Transferring());  // the card plays on either way
  }

  // The 16-bit card's forced 16-bit interrupt (F3h) waits for base+0Fh, not base+0Eh; the
  // two share the line, so while one waits the other (F2h) makes no edge either.
  for (const uint16_t port : {uint16_t{kBase + 0xF}, uint16_t{kBase + 0xE}}) {
    pc::Machine m(WithBlaster("A220 I7 D1 H5 T6"));
    pc::ScopedMachine use(m);
    ASSERT_EQ(ResetDsp(), 0xAA);
    blockEndTimes.clear();
    acknowledgePort = port;
    OpenLine7(m);
    Dsp(0xF3);
    Dsp(0xF3);
    Dsp(0xF2);
    EXPECT_EQ(blockEndTimes.size(), port == kBase + 0xF ? 3u : 1u) << port;
  }
}

TEST(SoundBlasterStrict, InHighSpeedModeTheDspTakesNoCommandUntilAReset) {
  pc::Machine m(WithBlaster("A220 I7 D1 T3"));
  pc::ScopedMachine use(m);
  ASSERT_EQ(ResetDsp(), 0xAA);
  ProgramDma(4096, true);
  Dsp(0x40);
  Dsp(256 - 25);
  Dsp(0x48);
  Dsp(0xFF);
  Dsp(0x01);
  Dsp(0x90);  // auto-initialise, high speed
  Dsp(0xD0);  // a pause it does not hear
  Dsp(0xE1);
  EXPECT_EQ(ReadDsp(), -1);
  pc::IdleUntil(m.clock.Now() + pc::kPitHz / 100);
  EXPECT_TRUE(m.blaster->Transferring());
  EXPECT_EQ(m.hardwareNotes.Count(pc::NoteKind::kDspCommandInHighSpeed), 2u);
  EXPECT_EQ(ResetDsp(), 0xAA);
  EXPECT_FALSE(m.blaster->Transferring());
  Dsp(0xE1);
  EXPECT_EQ(ReadDsp(), 2);
  EXPECT_EQ(ReadDsp(), 1);

  // A single high-speed block leaves the mode when it ends.
  ProgramDma(64, false);
  Dsp(0x40);
  Dsp(256 - 25);
  Dsp(0x48);
  Dsp(63);
  Dsp(0);
  Dsp(0x91);
  Dsp(0xE1);
  EXPECT_EQ(ReadDsp(), -1);
  pc::IdleUntil(m.clock.Now() + pc::kPitHz / 100);  // 64 bytes at 40 kHz: 1.6 ms
  EXPECT_FALSE(m.blaster->Transferring());
  Dsp(0xE1);
  EXPECT_EQ(ReadDsp(), 2);
  EXPECT_EQ(ReadDsp(), 1);
}

// The 16-bit card's 8-bit output command C0h with mode bit 4 reads two's-complement bytes.
TEST(SoundBlasterStrict, TheModeBytesSignedBitPlaysTwosComplementBytes) {
  const std::vector<uint8_t> bytes = {0x00, 0x7F, 0x80, 0xFF};
  struct Case {
    uint8_t mode;
    std::vector<int16_t> heard;  // byte as a signed number times 256, or less 128 times 256
  };
  const Case cases[] = {{0x10, {0, 127 * 256, -128 * 256, -1 * 256}}, {0x00, {-128 * 256, -1 * 256, 0, 127 * 256}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.mode});
    pc::Machine m(WithBlaster("A220 I7 D1 H5 T6"));
    pc::ScopedMachine use(m);
    std::copy(bytes.begin(), bytes.end(), m.memory.At(0x20000));
    ASSERT_EQ(ResetDsp(), 0xAA);
    ProgramDma(4, false);
    Dsp(0x41);
    Dsp(0x27);
    Dsp(0x10);  // 10000 Hz
    Dsp(0xC0);
    Dsp(c.mode);
    Dsp(3);
    Dsp(0);
    pc::IdleUntil(m.clock.Now() + pc::kPitHz / 1000);
    m.RenderSound();
    std::vector<int16_t> samples;
    for (const pc::SoundRun& run : m.blaster->stream.Take()) {
      samples.insert(samples.end(), run.samples.begin(), run.samples.end());
    }
    EXPECT_NE(std::search(samples.begin(), samples.end(), c.heard.begin(), c.heard.end()), samples.end());
  }
}

// What a real DSP might have lost or garbled is taken as before and noted.
TEST(SoundBlasterStrict, WritesARealDspWouldNotTakeAreNoted) {
  struct Case {
    const char* name;
    const char* blaster;
    std::function<void()> driver;
    pc::NoteKind kind;
    uint64_t count;
  };
  auto pulse = [](uint64_t clocks) {
    pc::Out8(kBase + 6, 1);
    pc::IdleUntil(pc::Now() + clocks);
    pc::Out8(kBase + 6, 0);
  };
  auto play = [](uint8_t tc, uint8_t command) {
    ProgramDma(4096, true);
    Dsp(0x40);
    Dsp(tc);
    // 512-byte blocks: DSP 1.x has no block size command, its 14h carries the length.
    if (command != 0x14) {
      Dsp(0x48);
    } else {
      Dsp(0x14);
    }
    Dsp(0xFF);
    Dsp(0x01);
    if (command != 0x14) Dsp(command);
  };
  const Case cases[] = {
      {"two bytes with no status read between", "A220 I7 D1 T3",
       [] {
         pc::Out8(kBase + 0xC, 0xD1);
         pc::Out8(kBase + 0xC, 0xD3);
       },
       pc::NoteKind::kDspWriteWhileBusy, 1},
      {"each byte after a status read", "A220 I7 D1 T3", [] { Dsp(0xD1), Dsp(0xD3); }, pc::NoteKind::kDspWriteWhileBusy,
       0},
      {"a reset of 2 clocks (1.7 us)", "A220 I7 D1 T3", [&] { pulse(2); }, pc::NoteKind::kShortDspReset, 1},
      {"a reset of 4 clocks (3.4 us)", "A220 I7 D1 T3", [&] { pulse(4); }, pc::NoteKind::kShortDspReset, 0},
      {"40 kHz on DSP 1.05", "A220 I7 D1 T1", [&] { play(256 - 25, 0x14); }, pc::NoteKind::kDspRateTooHigh, 1},
      {"40 kHz in normal mode", "A220 I7 D1 T3", [&] { play(256 - 25, 0x1C); }, pc::NoteKind::kDspRateTooHigh, 1},
      {"40 kHz in high-speed mode", "A220 I7 D1 T3", [&] { play(256 - 25, 0x90); }, pc::NoteKind::kDspRateTooHigh, 0},
      {"22.2 kHz in normal mode", "A220 I7 D1 T1", [&] { play(256 - 45, 0x14); }, pc::NoteKind::kDspRateTooHigh, 0},
      {"50 kHz in high-speed mode", "A220 I7 D1 T4", [&] { play(256 - 20, 0x90); }, pc::NoteKind::kDspRateTooHigh, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m(WithBlaster(c.blaster));
    pc::ScopedMachine use(m);
    pc::IdleUntil(pc::Now() + 100);  // away from the reset below
    pc::Out8(kBase + 6, 1);
    pc::IdleUntil(pc::Now() + 10);
    pc::Out8(kBase + 6, 0);
    ASSERT_EQ(ReadDsp(), 0xAA);
    c.driver();
    EXPECT_EQ(m.hardwareNotes.Count(c.kind), c.count);
    EXPECT_EQ(m.hardwareNotes.Total(), c.count);  // and nothing else
  }
}

}  // namespace
