// The GF1 through its ports, as a driver sees it: card memory behind the address
// registers, voices that loop, the logarithmic volume and its ramps, pan, the frequency
// control and the frame rate that the active voices set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

constexpr uint16_t kBase = 0x240;
constexpr uint16_t kVoicePort = kBase + 0x102;
constexpr uint16_t kSelectPort = kBase + 0x103;
constexpr uint16_t kDataLow = kBase + 0x104;
constexpr uint16_t kDataHigh = kBase + 0x105;
constexpr uint16_t kDramPort = kBase + 0x107;

pc::MachineConfig WithUltrasound(uint32_t memoryKb = 1024, const char* value = "240,1,1,11,7") {
  pc::MachineConfig c;
  c.defaultCard = false;
  c.environment = {std::string("ULTRASND=") + value};
  c.ultrasoundMemoryKb = memoryKb;
  return c;
}

void Write8(uint8_t reg, uint8_t v) {
  pc::Out8(kSelectPort, reg);
  pc::Out8(kDataHigh, v);
}
void Write16(uint8_t reg, uint16_t v) {
  pc::Out8(kSelectPort, reg);
  pc::Out16(kDataLow, v);
}
uint8_t Read8(uint8_t reg) {
  pc::Out8(kSelectPort, reg);
  return pc::In8(kDataHigh);
}
uint16_t Read16(uint8_t reg) {
  pc::Out8(kSelectPort, reg);
  return pc::In16(kDataLow);
}
void Poke(uint32_t a, uint8_t v) {
  Write16(0x43, static_cast<uint16_t>(a));
  Write8(0x44, static_cast<uint8_t>(a >> 16));
  pc::Out8(kDramPort, v);
}
uint8_t Peek(uint32_t a) {
  Write16(0x43, static_cast<uint16_t>(a));
  Write8(0x44, static_cast<uint8_t>(a >> 16));
  return pc::In8(kDramPort);
}
// A whole card address into a register pair: bits 19..7 high, bits 6..0 at the low one's top.
void WriteAddress(uint8_t highReg, uint32_t a) {
  Write16(static_cast<uint8_t>(highReg + 1), static_cast<uint16_t>(a << 9));
  Write16(highReg, static_cast<uint16_t>(a >> 7));
}
uint32_t Position() { return static_cast<uint32_t>(Read16(0x8A) & 0x1FFF) << 7 | Read16(0x8B) >> 9; }

struct VoiceSetup {
  uint32_t start = 0x1000;
  uint32_t end = 0x1004;
  uint16_t frequency = 1024;  // one sample a frame
  uint16_t volume = 0xFFF0;
  uint8_t pan = 0;
  uint8_t control = 0x08;  // running, looping
};

void SetVoice(int voice, const VoiceSetup& s) {
  pc::Out8(kVoicePort, static_cast<uint8_t>(voice));
  Write8(0x00, 0x03);
  WriteAddress(0x02, s.start);
  WriteAddress(0x04, s.end);
  WriteAddress(0x0A, s.start);
  Write16(0x01, s.frequency);
  Write16(0x09, s.volume);
  Write8(0x0C, s.pan);
  Write8(0x0D, 0x03);
  Write8(0x00, s.control);
}

class Gf1Test : public ::testing::Test {
protected:
  explicit Gf1Test(uint32_t memoryKb = 1024) : machine(WithUltrasound(memoryKb)), use(machine) {}

  // The chip held in reset (voices cleared), the voices set up, the output on, then run:
  // frame 0 plays each voice at its start.
  void Run(const std::vector<VoiceSetup>& voices, uint8_t reset = 0x03, uint8_t mix = 0x01) {
    left.clear();
    right.clear();
    Write8(0x4C, 0x00);
    for (size_t v = 0; v < voices.size(); ++v) SetVoice(static_cast<int>(v), voices[v]);
    pc::Out8(kBase, mix);
    start = pc::Now();
    Write8(0x4C, reset);
  }

  // Left and right of every frame that the run begun by Run played so far, in order.
  void Take() {
    machine.RenderSound();
    for (const pc::SoundRun& run : machine.ultrasound->stream.Take()) {
      if (run.startClock < start) continue;
      rate = run.rate;
      for (size_t i = 0; i + 1 < run.samples.size(); i += 2) {
        left.push_back(run.samples[i]);
        right.push_back(run.samples[i + 1]);
      }
    }
  }

  pc::Machine machine;
  pc::ScopedMachine use;
  uint64_t start = 0;
  pc::SoundRate rate;
  std::vector<int16_t> left, right;
};

class Gf1Memory256 : public Gf1Test {
protected:
  Gf1Memory256() : Gf1Test(256) {}
};

TEST(Gf1Card, UltrasndInstallsTheCardAtItsPort) {
  struct Case {
    const char* value;
    bool installed;
    uint16_t port;
    uint8_t irq;
  };
  for (const Case& c : {Case{"240,1,1,11,7", true, 0x240, 11}, Case{"260,5,5,12,7", true, 0x260, 12},
                        // A port alone is not a card the library would find.
                        Case{"220", false, 0, 0}, Case{"none", false, 0, 0}}) {
    SCOPED_TRACE(c.value);
    pc::Machine m(WithUltrasound(1024, c.value));
    ASSERT_EQ(m.ultrasound != nullptr, c.installed);
    if (!c.installed) continue;
    EXPECT_EQ(m.ultrasound->Settings().port, c.port);
    EXPECT_EQ(m.ultrasound->Settings().irq, c.irq);
    EXPECT_EQ(m.ultrasound->MemoryBytes(), 1024u * 1024);
  }
  // ULTRASND alone is a card named: no default Sound Blaster beside it.
  pc::MachineConfig c = WithUltrasound();
  c.defaultCard = true;
  EXPECT_EQ(pc::Machine(c).blaster, nullptr);
}

TEST_F(Gf1Test, CardMemoryKeepsWhatThePortWrites) {
  const uint32_t addresses[] = {0, 1, 0xFFFF, 0x10000, 0x40000, 0xFFFFF};
  for (uint32_t a : addresses) Poke(a, static_cast<uint8_t>(a * 7 + 3));
  for (uint32_t a : addresses) EXPECT_EQ(Peek(a), static_cast<uint8_t>(a * 7 + 3)) << a;
  EXPECT_EQ(machine.ultrasound->MemoryAt(0x40000), static_cast<uint8_t>(0x40000 * 7 + 3));
}

TEST_F(Gf1Memory256, MemoryAbove256KbIsNotThere) {
  Poke(0, 0x12);
  Poke(0x40000, 0xAA);
  Poke(0x40001, 0x55);
  EXPECT_EQ(Peek(0x40000), 0xFF);
  EXPECT_EQ(Peek(0x40001), 0xFF);
  EXPECT_EQ(Peek(0), 0x12);  // no alias of the first bank
  EXPECT_EQ(Peek(0x3FFFF), 0x00);
}

TEST_F(Gf1Test, ALoopingVoicePlaysItsLoopOnOneSide) {
  const int8_t loop[] = {10, 20, -30, 40};
  for (int i = 0; i < 4; ++i) Poke(0x1000 + i, static_cast<uint8_t>(loop[i]));
  Run({VoiceSetup{}});
  pc::IdleUntil(start + 200 * pc::kPitHz / 44100);
  Take();
  ASSERT_GE(left.size(), 100u);
  // Frame j plays byte j of the loop, over and over; pan 0 is all left.
  ASSERT_GT(left[0], 1000);
  for (size_t j = 0; j < 100; ++j) {
    EXPECT_NEAR(left[j] * 10.0 / left[0], loop[j % 4], 0.05) << j;
    EXPECT_EQ(right[j], 0) << j;
  }
  // At 1.5 samples a frame the loop's end is passed between bytes: what ran over goes on
  // from the loop's start. Between two bytes the chip interpolates, at the end with the
  // byte behind the loop (0 here).
  VoiceSetup fast;
  fast.frequency = 1536;
  Run({fast});
  pc::IdleUntil(start + 40 * pc::kPitHz / 44100);
  Take();
  ASSERT_GE(left.size(), 9u);
  const double expected[] = {10, -5, 40, 15, -30, 20, 20, 5, 10};
  for (int j = 0; j < 9; ++j) EXPECT_NEAR(left[j] * 10.0 / left[0], expected[j], 0.05) << j;
}

TEST_F(Gf1Test, FrequencyStepsIn1024thsOfASampleBetweenInterpolatedBytes) {
  Poke(0x1000, 0);
  Poke(0x1001, 100);
  Poke(0x1002, 100);
  Poke(0x1003, 0);
  VoiceSetup v;
  v.frequency = 256;  // a quarter of a sample a frame
  Run({v});
  pc::IdleUntil(start + 40 * pc::kPitHz / 44100);
  Take();
  ASSERT_GE(left.size(), 9u);
  const double full = left[4];  // frame 4 sits on byte 1
  ASSERT_GT(full, 1000);
  const double expected[] = {0, 0.25, 0.5, 0.75, 1, 1, 1, 1, 1};
  for (int j = 0; j < 9; ++j) EXPECT_NEAR(left[j] / full, expected[j], 0.002) << j;
  // 1024 frames at 3/1024 a frame move the voice three whole samples.
  SetVoice(0, VoiceSetup{0x2000, 0x3000, 3, 0, 0, 0x08});
  const uint64_t from = pc::Now();
  const uint64_t frames = 1024;
  pc::IdleUntil(from + (frames * pc::kPitHz * 14 + 617399) / 617400);
  EXPECT_NEAR(static_cast<double>(Position()), 0x2000 + 3, 1.0);
}

// Past the top address the next byte is byte 0, also after byte 0 changes.
TEST_F(Gf1Test, TheTopByteInterpolatesTowardsByteZero) {
  Poke(0xFFFFF, 100);
  Poke(0, 0);
  Run({VoiceSetup{0xFFFFF, 0xFFFFF, 0, 0xFFF0, 0, 0x08}});
  // Standing half way between the top byte and the next, short of the end's fraction.
  Write16(0x05, static_cast<uint16_t>(0x7F << 9 | 0x1FF));
  Write16(0x0B, static_cast<uint16_t>(0x7F << 9 | 0x100));
  pc::IdleUntil(pc::Now() + 40 * pc::kPitHz / 44100);
  Take();
  ASSERT_FALSE(left.empty());
  const double half = left.back();
  Poke(0, 100);
  pc::IdleUntil(pc::Now() + 40 * pc::kPitHz / 44100);
  Take();
  const double full = left.back();
  ASSERT_GT(full, 1000);
  EXPECT_NEAR(half / full, 0.5, 0.002);
}

TEST_F(Gf1Test, VolumeIsAnExponentAndAMantissaAndPanSplitsInFifteenths) {
  for (int i = 0; i < 4; ++i) Poke(0x1000 + i, 100);
  struct Case {
    uint16_t volume;
    uint8_t pan;
    double left, right;  // relative to volume 0xFFF0 at pan 0
  };
  // Gain (256 + mantissa) << exponent: one exponent step is half, the mantissa linear.
  const Case cases[] = {
      {0xFFF0, 0, 1, 0},
      {0xEFF0, 0, 0.5, 0},
      {0xF000, 0, 256.0 / 511, 0},
      {0xF800, 0, 384.0 / 511, 0},
      {0xBFF0, 0, 1.0 / 16, 0},
      {0x0000, 0, 0, 0},
      {0xFFF0, 15, 0, 1},
      {0xFFF0, 3, 12.0 / 15, 3.0 / 15},
      {0xFFF0, 12, 3.0 / 15, 12.0 / 15},
      {0xFFF0, 7, 8.0 / 15, 7.0 / 15},
  };
  double unity = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.volume << " pan " << std::dec << int{c.pan});
    VoiceSetup v;
    v.volume = c.volume;
    v.pan = c.pan;
    Run({v});
    pc::IdleUntil(start + 20 * pc::kPitHz / 44100);
    Take();
    ASSERT_GE(left.size(), 10u);
    if (unity == 0) unity = left[5];
    ASSERT_GT(unity, 10000);
    EXPECT_NEAR(left[5] / unity, c.left, 0.001);
    EXPECT_NEAR(right[5] / unity, c.right, 0.001);
  }
}

TEST_F(Gf1Test, RampsMoveTheVolumeByTheirStepAtTheirRateAndStopAtTheBound) {
  struct Case {
    const char* name;
    uint16_t from;
    uint8_t rate, start, end, direction;
    uint32_t frames;
    uint16_t volume;  // after `frames` frames
    bool stopped;
  };
  const Case cases[] = {
      {"up each frame", 0x0000, 0x3F, 0x00, 0xF0, 0x00, 10, 10 * 0x3F0, false},
      {"up to the end", 0x0000, 0x3F, 0x00, 0xF0, 0x00, 100, 0xF000, true},
      {"every 8 frames", 0x0000, 0x7F, 0x00, 0xF0, 0x00, 16, 2 * 0x3F0, false},
      {"every 64 frames", 0x0000, 0x81, 0x00, 0xF0, 0x00, 128, 2 * 0x010, false},
      {"down to the start", 0xF000, 0x3F, 0x9C, 0xF0, 0x40, 100, 0x9C00, true},
      {"down a little", 0xF000, 0x01, 0x9C, 0xF0, 0x40, 10, 0xF000 - 10 * 0x010, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceSetup v;
    v.volume = c.from;
    Run({v});
    pc::Out8(kVoicePort, 0);
    Write8(0x06, c.rate);
    Write8(0x07, c.start);
    Write8(0x08, c.end);
    Write8(0x0D, c.direction);
    // Frame k of the run completes k * 14 / 617400 s after its start; the ramp runs from
    // the frames after the write on.
    const uint64_t origin = machine.ultrasound->stream.RunStart();
    const uint64_t framesBefore = (pc::Now() - origin) * 617400 / (pc::kPitHz * 14ull);
    pc::IdleUntil(origin + ((framesBefore + c.frames) * pc::kPitHz * 14 + 617399) / 617400);
    EXPECT_EQ(Read16(0x89), c.volume);
    EXPECT_EQ((Read8(0x8D) & 0x01) != 0, c.stopped);
  }
}

TEST_F(Gf1Test, AVoiceWithoutLoopStopsAtItsEndAndALoopedOneWraps) {
  Run({VoiceSetup{0x1000, 0x1010, 1024, 0, 0, 0x00}, VoiceSetup{0x2000, 0x2010, 1024, 0, 0, 0x08}});
  pc::IdleUntil(start + 20 * pc::kPitHz / 44100);
  pc::Out8(kVoicePort, 0);
  EXPECT_NE(Read8(0x80) & 0x01, 0);  // stopped
  EXPECT_EQ(Position(), 0x1010u);
  pc::Out8(kVoicePort, 1);
  EXPECT_EQ(Read8(0x80) & 0x01, 0);
  const uint32_t p = Position();
  EXPECT_GE(p, 0x2000u);
  EXPECT_LT(p, 0x2010u);
}

TEST_F(Gf1Test, ActiveVoicesSetTheFrameRate) {
  struct Case {
    uint8_t active;
    uint64_t den;
  };
  for (const Case& c : {Case{0xCD, 14}, Case{0xDF, 32}, Case{0xC0, 14}, Case{0xD3, 20}}) {
    SCOPED_TRACE(int{c.active});
    Run({});
    Write8(0x0E, c.active);
    const uint64_t from = pc::Now();
    Take();
    left.clear();
    pc::IdleUntil(from + pc::kPitHz);  // one second
    Take();
    EXPECT_EQ(rate, (pc::SoundRate{617400, c.den}));
    EXPECT_EQ(machine.ultrasound->ActiveVoices(), static_cast<int>(c.den));
    EXPECT_NEAR(static_cast<double>(left.size()), 617400.0 / static_cast<double>(c.den), 1.0);
  }
}

TEST_F(Gf1Test, ResetHoldsTheChipAndTheOutputNeedsTheDacAndTheMixControl) {
  for (int i = 0; i < 4; ++i) Poke(0x1000 + i, 100);
  struct Case {
    const char* name;
    uint8_t reset, mix;
    bool frames, sound;
  };
  for (const Case& c :
       {Case{"running, output on", 0x03, 0x01, true, true}, Case{"DAC off", 0x01, 0x01, true, false},
        Case{"line out off", 0x03, 0x03, true, false}, Case{"held in reset", 0x00, 0x01, false, false}}) {
    SCOPED_TRACE(c.name);
    Run({VoiceSetup{}}, c.reset, c.mix);
    pc::IdleUntil(start + 100 * pc::kPitHz / 44100);
    Take();
    EXPECT_EQ(!left.empty(), c.frames);
    bool any = false;
    for (int16_t s : left) any = any || s != 0;
    EXPECT_EQ(any, c.sound);
  }
}

// --- The voice's 16-bit and direction bits ---

class Gf1VoiceBits : public Gf1Test {
protected:
  // As Run, with the voice's position set apart from its start.
  std::vector<int16_t> Play(const VoiceSetup& v, uint32_t position, int frames) {
    left.clear();
    right.clear();
    Write8(0x4C, 0x00);
    SetVoice(0, v);
    WriteAddress(0x0A, position);
    pc::Out8(kBase, 0x01);
    start = pc::Now();
    Write8(0x4C, 0x03);
    pc::IdleUntil(start + static_cast<uint64_t>(frames + 2) * pc::kPitHz / 44100);
    Take();
    EXPECT_GE(left.size(), static_cast<size_t>(frames));
    left.resize(static_cast<size_t>(frames));
    return left;
  }
  void PokeWord(uint32_t byteAddress, int16_t v) {
    Poke(byteAddress, static_cast<uint8_t>(v));
    Poke(byteAddress + 1, static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
};

// A 16-bit voice's addresses count words in their 256 KB bank: word address 41000h is
// bytes 42000h and 42001h, low byte first. Its word 256 * k plays as the 8-bit byte k.
TEST_F(Gf1VoiceBits, ASixteenBitVoicePlaysWordsFromItsBank) {
  const int8_t loop[] = {10, 20, -30, 40};
  for (uint32_t i = 0; i < 4; ++i) {
    Poke(0x1000 + i, static_cast<uint8_t>(loop[i]));
    PokeWord(0x42000 + 2 * i, static_cast<int16_t>(loop[i] * 256));
  }
  const std::vector<int16_t> eight = Play(VoiceSetup{}, 0x1000, 12);
  VoiceSetup v{0x41000, 0x41004, 1024, 0xFFF0, 0, 0x0C};
  const std::vector<int16_t> sixteen = Play(v, 0x41000, 12);
  ASSERT_GT(eight[0], 1000);
  for (size_t j = 0; j < eight.size(); ++j) EXPECT_NEAR(sixteen[j], eight[j], 1) << j;
}

// Backwards, a voice runs from its position down to its start and loops from its end; both
// ways, it turns round at each end of its loop.
TEST_F(Gf1VoiceBits, BackwardAndTwoWayVoicesRunTheirLoopAsTheirBitsSay) {
  const int8_t bytes[] = {10, 20, -30, 40};
  for (uint32_t i = 0; i < 4; ++i) Poke(0x1000 + i, static_cast<uint8_t>(bytes[i]));
  struct Case {
    const char* name;
    VoiceSetup voice;
    uint32_t position;
    std::vector<double> heard;  // the bytes, in tens
  };
  const Case cases[] = {
      {"backwards, looping", {0x0FFF, 0x1003, 1024, 0xFFF0, 0, 0x48}, 0x1003, {4, -3, 2, 1, 4, -3, 2, 1, 4}},
      {"both ways", {0x1000, 0x1003, 1024, 0xFFF0, 0, 0x18}, 0x1000, {1, 2, -3, 4, -3, 2, 1, 2, -3, 4}},
      {"backwards, both ways", {0x1000, 0x1003, 1024, 0xFFF0, 0, 0x58}, 0x1002, {-3, 2, 1, 2, -3, 4, -3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> got = Play(c.voice, c.position, static_cast<int>(c.heard.size()));
    const double ten = got[2] / (c.heard[2] == 0 ? 1 : c.heard[2]);
    ASSERT_GT(ten, 100);
    for (size_t j = 0; j < c.heard.size(); ++j) EXPECT_NEAR(got[j] / ten, c.heard[j], 0.01) << j;
  }

  // Without a loop a backward voice stops at its start.
  VoiceSetup once{0x1000, 0x1003, 1024, 0xFFF0, 0, 0x40};
  Play(once, 0x1002, 4);
  pc::Out8(kVoicePort, 0);
  EXPECT_NE(Read8(0x80) & 0x01, 0);
  EXPECT_EQ(Position(), 0x1000u);
}

}  // namespace
