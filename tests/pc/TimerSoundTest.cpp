// The two devices heard at the timer's rate: the speaker's pulse width within each
// output period, and the printer port's DAC byte at each period's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/Bios.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

pc::MachineConfig Bare(std::vector<std::string> environment = {}) {
  pc::MachineConfig c;
  c.defaultCard = false;
  c.environment = std::move(environment);
  return c;
}

// Channel 0 in mode 3 with `count`; the time its count began.
uint64_t SetChannel0(pc::Machine& m, uint16_t count) {
  pc::Out8(0x43, 0x36);
  pc::Out8(0x40, static_cast<uint8_t>(count));
  pc::Out8(0x40, static_cast<uint8_t>(count >> 8));
  return m.timer.CountStart(0);
}

// An OUT lands one clock after the access begins; this one lands at `at`.
void OutAt(uint64_t at, uint16_t port, uint8_t value) {
  pc::IdleUntil(at - 1);
  ASSERT_EQ(pc::Now(), at - 1);
  pc::Out8(port, value);
}

// Every sample of the device's runs with this period, with the virtual time it begins.
struct Sample {
  uint64_t start;
  int16_t value;
};
std::vector<Sample> Samples(pc::SoundSource& source, uint64_t periodClocks) {
  std::vector<Sample> out;
  for (const pc::SoundRun& run : source.stream.Take()) {
    if (run.rate.num * periodClocks != run.rate.den * pc::kPitHz) continue;
    for (size_t i = 0; i < run.samples.size(); ++i) {
      out.push_back({run.startClock + (run.firstIndex + i) * periodClocks, run.samples[i]});
    }
  }
  return out;
}

int16_t At(const std::vector<Sample>& samples, uint64_t start) {
  for (const Sample& s : samples) {
    if (s.start == start) return s.value;
  }
  ADD_FAILURE() << "no sample for the period at " << start;
  return 0;
}

struct Pulse {
  int offset;             // clocks into its period at which the count is written
  int level;              // -1: no count, only port 61h
  uint8_t port61 = 0x03;  // written the clock before, where it changes
};

struct PulseCase {
  const char* name;
  uint16_t period;
  std::vector<Pulse> pulses;  // one per period, from period 1 on
};
void PrintTo(const PulseCase& c, std::ostream* os) { *os << c.name; }

class SpeakerPulses : public ::testing::TestWithParam<PulseCase> {};

// Each write restarts channel 2's one-shot: the line is low for `level` clocks, then
// high. A period sounds the share of its clocks the line stood high, whatever the pulses
// within it or from the period before.
TEST_P(SpeakerPulses, EachPeriodSoundsTheShareOfItsClocksTheLineIsHigh) {
  const PulseCase& c = GetParam();
  pc::Machine m(Bare());
  pc::ScopedMachine use(m);
  pc::Out8(0x21, 0xFF);  // no handler between the accesses below
  pc::Out8(0x61, 0x03);
  pc::Out8(0x43, 0x90);  // channel 2, low byte only, mode 0: the line goes low
  const uint64_t t0 = SetChannel0(m, c.period);
  struct Event {
    uint64_t at;
    int level;  // -1: port 61h's bits
    uint8_t port61;
  };
  std::vector<Event> events;
  uint8_t port61 = 0x03;
  for (size_t k = 0; k < c.pulses.size(); ++k) {
    const Pulse& p = c.pulses[k];
    const uint64_t at = t0 + (k + 1) * c.period + static_cast<uint64_t>(p.offset);
    if (p.port61 != port61) {
      OutAt(at - 1, 0x61, p.port61);
      port61 = p.port61;
      events.push_back({at - 1, -1, port61});
    }
    if (p.level >= 0) {
      OutAt(at, 0x42, static_cast<uint8_t>(p.level));
      events.push_back({at, p.level, port61});
    }
  }
  const uint64_t end = t0 + (c.pulses.size() + 2) * c.period;
  pc::IdleUntil(end);
  m.RenderSound();
  const std::vector<Sample> samples = Samples(m.speaker, c.period);

  // Clock by clock: a count written at w holds the line low until the gate (bit 0) has
  // stood open for `level` clocks from w on; the coil hears it while the data bit is set.
  std::vector<bool> heard;
  size_t next = 0;
  int level = -1;  // mode 0 holds the line low until a count runs out
  uint64_t counted = 0;
  port61 = 0x03;
  for (uint64_t t = t0; t < end; ++t) {
    for (; next < events.size() && events[next].at == t; ++next) {
      port61 = events[next].port61;
      if (events[next].level >= 0) {
        level = events[next].level;
        counted = 0;
      }
    }
    heard.push_back((port61 & 2) != 0 && level >= 0 && counted >= static_cast<uint64_t>(level));
    if ((port61 & 1) != 0) ++counted;
  }
  for (size_t k = 1; k <= c.pulses.size() + 1; ++k) {
    const uint64_t start = t0 + k * c.period;
    uint64_t clocks = 0;
    for (uint64_t t = start; t < start + c.period; ++t) clocks += heard[t - t0] ? 1 : 0;
    // A period with nothing heard and the data bit clear may be left out of the stream.
    const bool present = std::any_of(samples.begin(), samples.end(), [&](const Sample& s) { return s.start == start; });
    if (clocks == 0 && !present) continue;
    EXPECT_EQ(At(samples, start), static_cast<int16_t>(clocks * pc::PcSpeaker::kFullLevel / c.period))
        << "period " << k << ", " << clocks << " clocks high";
  }

  // With the data bit clear no current flows: after the period it fell in, the speaker
  // has nothing more to play.
  pc::Out8(0x61, 0x01);
  pc::IdleUntil(pc::Now() + 4 * c.period);
  m.RenderSound();
  EXPECT_FALSE(m.speaker.stream.Open());
  EXPECT_LE(Samples(m.speaker, c.period).size(), 1u);
}

// More pulses than the speaker keeps between two renders, of every width up to past the
// period (a count of 0 would be 256) and at varying points of it.
PulseCase ManyPulses() {
  PulseCase c{"MorePulsesThanKeptBetweenRenders", 29, {}};
  for (int k = 0; k < 2500; ++k) c.pulses.push_back({1 + k % 7, 1 + k * 7 % 41});
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Speaker, SpeakerPulses,
    ::testing::Values(PulseCase{"ShortPulsesAt29Clocks", 29, {{1, 10}, {1, 20}, {1, 28}, {5, 11}, {2, 1}, {12, 3}}},
                      // Longer than the period: the line stays low into the next one, which a new count
                      // restarts before it ever rose.
                      PulseCase{"LongPulsesAt29Clocks", 29, {{1, 40}, {1, 5}, {1, 64}, {1, 64}, {1, 2}, {1, 30}}},
                      PulseCase{"TheDefaultRatesPeriodOf64", 64, {{1, 32}, {1, 63}, {3, 1}, {10, 50}, {1, 64}}},
                      // Pulses with the data bit clear are not heard; with the gate closed the count
                      // stands until it opens again.
                      PulseCase{"DataBitAndGateBetweenPulses",
                                29,
                                {{1, 10},
                                 {3, 5, 0x01},
                                 {2, 20, 0x01},
                                 {4, 8},
                                 {1, 40},
                                 {3, -1, 0x02},
                                 {5, 12, 0x02},
                                 {9, 7, 0x02},
                                 {6, -1},
                                 {1, 9},
                                 {2, 30, 0x00},
                                 {7, -1},
                                 {3, 6},
                                 {1, 15}}},
                      ManyPulses()),
    [](const ::testing::TestParamInfo<PulseCase>& c) { return std::string(c.param.name); });

// Left at the BIOS's 18.2 Hz, channel 0's periods are cut into 64-clock parts, so a tone
// that channel 2 makes by itself (mode 3, about 1 kHz) is heard as a square wave.
TEST(Speaker, ABeepOnTheBiosRateIsHeardInParts) {
  pc::Machine m(Bare());
  pc::ScopedMachine use(m);
  pc::Out8(0x21, 0xFF);
  pc::Out8(0x43, 0xB6);  // channel 2, low then high, mode 3
  pc::Out8(0x42, static_cast<uint8_t>(1193));
  pc::Out8(0x42, static_cast<uint8_t>(1193 >> 8));
  pc::Out8(0x61, 0x03);  // the gate's rise starts the count
  const uint64_t on = pc::Now();
  pc::IdleUntil(on + 10 * 1193);
  m.RenderSound();
  const std::vector<pc::SoundRun> runs = m.speaker.stream.Take();
  ASSERT_EQ(runs.size(), 1u);
  const pc::SoundRun& run = runs[0];
  EXPECT_EQ(run.rate.num * 64, run.rate.den * pc::kPitHz);
  ASSERT_GT(run.samples.size(), 150u);
  for (size_t i = 0; i < run.samples.size(); ++i) {
    const uint64_t start = run.startClock + 64 * i;
    uint64_t clocks = 0;
    for (uint64_t t = start; t < start + 64; ++t) clocks += t >= on && (t - on) % 1193 < 597 ? 1 : 0;
    ASSERT_EQ(run.samples[i], static_cast<int16_t>(clocks * pc::PcSpeaker::kFullLevel / 64)) << "sample " << i;
  }
}

struct Write {
  int offset;  // clocks into period `period`
  int period;
  uint8_t value;
};

// Writes the bytes on channel 0's 29-clock periods, renders, and gives what periods 1 to
// `periods` sounded.
std::vector<uint8_t> DacPeriods(pc::Machine& m, const std::vector<Write>& writes, int periods) {
  pc::Out8(0x21, 0xFF);
  const uint64_t t0 = SetChannel0(m, 29);
  for (const Write& w : writes) OutAt(t0 + static_cast<uint64_t>(w.period * 29 + w.offset), 0x378, w.value);
  pc::IdleUntil(t0 + static_cast<uint64_t>(periods + 1) * 29);
  m.RenderSound();
  std::vector<uint8_t> heard;
  for (const Sample& s : Samples(*m.dac, 29)) {
    EXPECT_EQ(s.start, t0 + (heard.size() + 1) * 29);
    heard.push_back(pc::SoundStream::ToUnsigned8(s.value));
  }
  return heard;
}

// The DAC holds what was written last; each period sounds what it holds at its end.
TEST(ParallelDac, EachPeriodSoundsTheLastByteWrittenInIt) {
  pc::Machine m(Bare({"DAC=1"}));
  pc::ScopedMachine use(m);
  ASSERT_NE(m.dac, nullptr);
  const std::vector<Write> writes = {{1, 1, 10},  {1, 2, 200}, {28, 2, 201}, {1, 3, 0},
                                     {3, 5, 255}, {1, 6, 128}, {15, 6, 64},  {0, 7, 90}};
  EXPECT_EQ(DacPeriods(m, writes, 8), (std::vector<uint8_t>{10, 201, 0, 0, 255, 64, 90, 90}));
  EXPECT_EQ(pc::In8(0x378), 90);
}

// More writes than the DAC keeps between two renders, one or none a period, at any point of
// it: each period still sounds the byte written last by its end.
TEST(ParallelDac, MoreWritesThanKeptBetweenRenders) {
  pc::Machine m(Bare({"DAC=1"}));
  pc::ScopedMachine use(m);
  ASSERT_NE(m.dac, nullptr);
  std::vector<Write> writes;
  std::vector<uint8_t> expected;  // period k + 1's byte
  uint8_t held = 128;
  for (int k = 0; k < 3000; ++k) {
    if (k % 5 != 4) {  // every fifth period has no write and holds the byte before
      held = static_cast<uint8_t>(k * 37);
      writes.push_back({k % 29, k + 1, held});
    }
    expected.push_back(held);
  }
  EXPECT_EQ(DacPeriods(m, writes, 3000), expected);
}

// The BIOS table names the printer ports; DAC=n puts the DAC on the n-th, if there is one.
TEST(ParallelDac, SitsOnThePrinterPortTheBiosNames) {
  struct Case {
    std::vector<std::string> environment;
    std::vector<uint16_t> printers;
    uint16_t dacPort;  // 0: no DAC
  };
  const Case cases[] = {
      {{"DAC=1"}, {0x378}, 0x378},
      {{"DAC=2"}, {0x378, 0x278}, 0x278},
      {{"DAC=2"}, {0x378}, 0},
      {{"DAC=1"}, {}, 0},
      {{"DAC=x"}, {0x378}, 0},
      {{"PATH=C:\\"}, {0x378}, 0},
      {{"DAC=3"}, {0x3BC, 0x378, 0x278}, 0x278},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config = Bare(c.environment);
    config.printerPorts = c.printers;
    pc::Machine m(config);
    const std::string name = c.environment[0] + " with " + std::to_string(c.printers.size()) + " printers";
    EXPECT_EQ(m.dac != nullptr ? m.dac->DataPort() : 0, c.dacPort) << name;
    for (size_t i = 0; i < 3; ++i) {
      const uint16_t word = m.memory.Read16(pc::Physical(pc::kBiosDataSegment, static_cast<uint16_t>(8 + 2 * i)));
      EXPECT_EQ(word, i < c.printers.size() ? c.printers[i] : 0) << name << ", printer " << i + 1;
    }
  }
}

// The host's "none" leaves the speaker out of what it mixes, and the speaker, still driven
// by the program, keeps nothing for it.
TEST(Speaker, CardNoneLeavesItUnheard) {
  for (const char* card : {"speaker", "none"}) {
    pc::MachineConfig config = Bare();
    config.card = card;
    pc::Machine m(config);
    pc::ScopedMachine use(m);
    const bool heard = std::string(card) == "speaker";
    const bool mixed = std::find(m.soundSources.begin(), m.soundSources.end(), &m.speaker) != m.soundSources.end();
    EXPECT_EQ(mixed, heard) << card;
    pc::Out8(0x21, 0xFF);
    pc::Out8(0x61, 0x03);
    pc::Out8(0x43, 0x90);
    SetChannel0(m, 29);
    for (int k = 0; k < 100; ++k) {
      pc::IdleUntil(pc::Now() + 29);
      pc::Out8(0x42, 10);
    }
    m.speaker.RenderUpTo(pc::Now());
    EXPECT_EQ(Samples(m.speaker, 29).size() >= 99, heard) << card;
  }
}

}  // namespace
