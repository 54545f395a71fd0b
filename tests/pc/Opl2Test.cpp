// The OPL2 at 388h: its timers and status as detection reads them, and its sound from the
// emulator with a frozen operator, as the AdLib driver uses it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

pc::MachineConfig Bare() {
  pc::MachineConfig c;
  c.defaultCard = false;
  return c;
}

void WriteOpl(uint8_t reg, uint8_t value) {
  pc::Out8(0x388, reg);
  pc::Out8(0x389, value);
}

uint8_t Flags() { return pc::In8(0x388) & 0xE0; }

struct TimerCase {
  const char* name;
  uint8_t presetRegister;
  uint8_t preset;
  uint8_t control;     // register 4
  uint64_t expiresAt;  // clocks after the start; 0: never
  uint8_t flags;       // once it has
};

TEST(Opl2, TimersSetTheirStatusFlagsWhenTheyRunOut) {
  pc::Machine m(Bare());
  pc::ScopedMachine use(m);
  // 256 - preset steps of 80 microseconds (timer 1) or 320 (timer 2), in timer clocks.
  const TimerCase cases[] = {
      {"timer 1, one step", 0x02, 0xFF, 0x21, 96, 0xC0},    // 95.45 clocks
      {"timer 1, 16 steps", 0x02, 0xF0, 0x01, 1528, 0xC0},  // 1527.27
      {"timer 2, two steps", 0x03, 0xFE, 0x42, 764, 0xA0},  // 763.64
      {"timer 1 masked", 0x02, 0xFF, 0x41, 0, 0x00},       {"timer 2 masked", 0x03, 0xFF, 0x22, 0, 0x00},
  };
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteOpl(0x04, 0x60);
    WriteOpl(0x04, 0x80);
    EXPECT_EQ(pc::In8(0x388), 0x06);  // an OPL2 at rest
    WriteOpl(c.presetRegister, c.preset);
    WriteOpl(0x04, c.control);
    const uint64_t start = pc::Now();
    if (c.expiresAt == 0) {
      pc::IdleUntil(start + 10000);
      EXPECT_EQ(Flags(), 0);
      continue;
    }
    pc::IdleUntil(start + c.expiresAt - 2);
    EXPECT_EQ(Flags(), 0);  // read at expiresAt - 1
    EXPECT_EQ(Flags(), c.flags);
    pc::IdleUntil(start + 5 * c.expiresAt);
    EXPECT_EQ(Flags(), c.flags);  // until the flags are reset
  }
  WriteOpl(0x04, 0x80);
  EXPECT_EQ(Flags(), 0);
}

TEST(Opl2, NothingAnswersWithoutTheChip) {
  pc::MachineConfig config = Bare();
  config.adlib = false;
  pc::Machine m(config);
  pc::ScopedMachine use(m);
  EXPECT_EQ(m.opl2, nullptr);
  WriteOpl(0x04, 0x80);
  EXPECT_EQ(pc::In8(0x388), 0xFF);
}

// The mean of the samples the chip made since the last look.
double Level(pc::Machine& m) {
  m.RenderSound();
  double sum = 0;
  size_t n = 0;
  for (const pc::SoundRun& run : m.opl2->stream.Take()) {
    for (int16_t s : run.samples) {
      sum += s;
      ++n;
    }
  }
  return n == 0 ? 0 : sum / static_cast<double>(n);
}

// Frequency 0 stops the operator's phase, so its output holds, and register 40h then sets
// its level in steps of 0.75 dB: the AdLib driver's DAC.
TEST(Opl2, AFrozenOperatorsLevelFollowsItsAttenuation) {
  pc::Machine m(Bare());
  pc::ScopedMachine use(m);
  WriteOpl(0x04, 0x60);
  WriteOpl(0x04, 0x80);
  m.RenderSound();
  EXPECT_FALSE(m.opl2->stream.Open());  // no sound register written yet: no sound made
  for (const auto& [reg, value] : std::vector<std::pair<uint8_t, uint8_t>>{
           {0x20, 0x21}, {0x40, 0x00}, {0x60, 0xF0}, {0x80, 0xF0}, {0xE0, 0x00}, {0x43, 0x3F}, {0xC0, 0x01}}) {
    WriteOpl(reg, value);
  }
  EXPECT_TRUE(m.opl2->stream.Open());
  EXPECT_EQ(m.opl2->stream.Rate(), (pc::SoundRate{14318180, 288}));
  WriteOpl(0xA0, 0x8F);
  WriteOpl(0xB0, 0x2E);  // about 248 Hz: the crest comes a millisecond after the key
  pc::IdleUntil(pc::Now() + pc::kPitHz / 1000);
  WriteOpl(0xB0, 0x20);
  WriteOpl(0xA0, 0x00);
  pc::IdleUntil(pc::Now() + pc::kPitHz / 1000);
  (void)Level(m);

  pc::IdleUntil(pc::Now() + pc::kPitHz / 100);
  const double full = Level(m);
  pc::IdleUntil(pc::Now() + pc::kPitHz / 100);
  const double held = Level(m);
  EXPECT_GT(full, 3900);  // near the crest of a full-scale operator (4084)
  EXPECT_NEAR(held, full, 1.0) << "the frozen output holds";
  for (const auto& [tl, ratio] : std::vector<std::pair<uint8_t, double>>{{8, 0.501}, {16, 0.251}, {32, 0.063}}) {
    WriteOpl(0x40, tl);
    pc::IdleUntil(pc::Now() + pc::kPitHz / 100);
    (void)Level(m);  // the write's own sample
    pc::IdleUntil(pc::Now() + pc::kPitHz / 100);
    EXPECT_NEAR(Level(m) / full, ratio, 0.02) << "attenuation " << int(tl);
  }
}

// The chip needs 3.3 microseconds (4 clocks) after an address and 23 (28 clocks) after a
// value before it takes the next write; a sooner one is noted.
TEST(Opl2, WritesBeforeTheChipsWaitAreNoted) {
  struct Case {
    const char* name;
    uint64_t afterAddress, afterData;  // clocks waited
    uint64_t notes;
  };
  const Case cases[] = {
      {"the driver's waits", 7, 46, 0},
      {"the shortest waits", 4, 28, 0},
      {"no wait after the address", 0, 28, 2},  // each value follows its address at once
      {"no wait after the value", 4, 20, 1},    // the second address comes 21 clocks after the first value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m(Bare());
    pc::ScopedMachine use(m);
    for (const uint8_t reg : {uint8_t{0x20}, uint8_t{0x40}}) {
      pc::Out8(0x388, reg);
      pc::IdleUntil(pc::Now() + c.afterAddress - (c.afterAddress > 0 ? 1 : 0));
      pc::Out8(0x389, 0x21);
      pc::IdleUntil(pc::Now() + c.afterData - 1);
    }
    EXPECT_EQ(m.hardwareNotes.Count(pc::NoteKind::kOplWriteTooSoon), c.notes);
    EXPECT_EQ(m.hardwareNotes.Total(), c.notes);
  }
}

}  // namespace
