// The interrupt controllers, the timer, the BIOS tick, the DMA controller and the waits, driven
// through the ports as the drivers drive them. Expected values are worked out from the chips'
// behaviour by hand, not from the models.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "pc/Interrupts.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

// The vectors of lines 0..15 with the controllers as the BIOS programs them.
constexpr uint8_t kLineVectors[16] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                                      0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77};
constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint8_t kOcw3ReadIrr = 0x0A;
constexpr uint8_t kOcw3ReadIsr = 0x0B;

struct Taken {
  int line;
  uint64_t at;
};

class ChipsTest;
ChipsTest* active = nullptr;

template <int Line>
void LineHandler();

class ChipsTest : public ::testing::Test {
protected:
  template <int Line>
  friend void LineHandler();

  ChipsTest() { active = this; }
  ~ChipsTest() override { active = nullptr; }

  // Puts a handler on each line's vector that records the interrupt and then does what
  // onInterrupt says: by default the end-of-interrupt a driver sends.
  void InstallHandlers() { Install(std::make_integer_sequence<int, 16>{}); }
  template <int... Lines>
  void Install(std::integer_sequence<int, Lines...>) {
    (pc::Current().SetVector(kLineVectors[Lines], pc::AddressOf(&LineHandler<Lines>)), ...);
  }

  void Record(int line) {
    taken.push_back({line, pc::Now()});
    if (onInterrupt) onInterrupt(line);
  }
  std::vector<int> Lines() const {
    std::vector<int> lines;
    for (const Taken& t : taken) lines.push_back(t.line);
    return lines;
  }
  std::vector<uint64_t> Times() const {
    std::vector<uint64_t> times;
    for (const Taken& t : taken) times.push_back(t.at);
    return times;
  }

  // A device's request; the processor sees it at its next port access.
  static void Raise(int line) { pc::Current().pic.Raise(line); }
  // An I/O delay: a read of a port that nothing answers.
  static void Access() { (void)pc::In8(0x80); }
  static void RaiseAndAccess(int line) {
    Raise(line);
    Access();
  }

  static void SetMasks(uint8_t primary, uint8_t secondary) {
    pc::Out8(0x21, primary);
    pc::Out8(0xA1, secondary);
  }
  static uint16_t CommandPort(int chip) { return chip == 0 ? 0x20 : 0xA0; }
  static uint8_t ReadIsr(int chip) {
    pc::Out8(CommandPort(chip), kOcw3ReadIsr);
    return pc::In8(CommandPort(chip));
  }
  static uint8_t ReadIrr(int chip) {
    pc::Out8(CommandPort(chip), kOcw3ReadIrr);
    return pc::In8(CommandPort(chip));
  }
  static void EndInterrupt(int line) {
    if (line >= 8) pc::Out8(0xA0, kNonSpecificEoi);
    pc::Out8(0x20, kNonSpecificEoi);
  }
  static void InitPrimary(uint8_t icw4, uint8_t icw2 = 0x08) {
    pc::Out8(0x20, 0x11);
    pc::Out8(0x21, icw2);
    pc::Out8(0x21, 0x04);
    pc::Out8(0x21, icw4);
  }

  // Channel 0 programmed with a control word and its count bytes; the time the count came.
  static uint64_t StartChannel0(uint8_t control, std::initializer_list<uint8_t> count) {
    pc::Out8(0x43, control);
    for (uint8_t b : count) pc::Out8(0x40, b);
    return pc::Now();
  }

  uint32_t TickCount() const {
    const uint8_t* p = machine.memory.At(0x0040 * 16 + 0x6C);
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
  }
  void SetTickCount(uint32_t ticks) {
    uint8_t* p = machine.memory.At(0x0040 * 16 + 0x6C);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(ticks >> (8 * i));
  }

  // The times at which the BIOS tick calls the user's timer hook, vector 1Ch.
  void HookUserTick() {
    machine.SetVector(0x1C, pc::AddressOf([] { active->userTicks.push_back(pc::Now()); }));
  }

  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};
  // A machine of its own for one case of a table, with the controllers as the BIOS left them.
  struct FreshMachine {
    pc::Machine machine{pc::MachineConfig{}};
    pc::ScopedMachine use{machine};
  };
  std::vector<Taken> taken;
  std::vector<uint64_t> userTicks;
  std::function<void(int line)> onInterrupt = [](int line) { EndInterrupt(line); };
};

template <int Line>
void LineHandler() {
  active->Record(Line);
}

// A handler that has not ended its interrupt yet: its line stays in service.
void NoEoi(int) {}

using PicTest = ChipsTest;
using TimerTest = ChipsTest;
using BiosTickTest = ChipsTest;
using DmaTest = ChipsTest;
using WaitTest = ChipsTest;

// --- The interrupt controllers ---

struct MaskCase {
  int line;
  uint8_t primaryMask, secondaryMask;  // only this line held back
};

TEST_F(PicTest, AMaskedLineWaitsAndComesOnceItIsUnmasked) {
  InstallHandlers();
  const MaskCase cases[] = {
      {0, 0x01, 0x00},  {1, 0x02, 0x00},  {5, 0x20, 0x00},  {7, 0x80, 0x00}, {8, 0x00, 0x01},
      {10, 0x00, 0x04}, {15, 0x00, 0x80}, {10, 0x04, 0x00},  // a secondary line held back at the cascade
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " masks " << int{c.primaryMask} << "/"
                                    << int{c.secondaryMask});
    taken.clear();
    SetMasks(c.primaryMask, c.secondaryMask);
    RaiseAndAccess(c.line);
    Access();
    EXPECT_TRUE(taken.empty());
    SetMasks(0x00, 0x00);
    EXPECT_EQ(Lines(), std::vector<int>{c.line});
    Access();  // the request was taken; it does not come again
    EXPECT_EQ(Lines(), std::vector<int>{c.line});
  }
}

struct NestingCase {
  int inService, raised;
  bool delivered;
};

TEST_F(PicTest, InServiceHoldsBackItsOwnAndLowerLinesOnly) {
  onInterrupt = NoEoi;
  const NestingCase cases[] = {
      {3, 1, true},
      {3, 3, false},
      {3, 5, false},
      {7, 6, true},
      {0, 1, false},
      {0, 0, false},  // the timer's line again before its end of interrupt
      {3, 0, true},
      {3, 10, true},  // the secondary comes in at line 2, above 3
      {10, 0, true},
      {10, 3, false},
      {10, 11, false},
      // The primary in plain nesting holds back its whole line 2 while one of the secondary's
      // lines is in service, even a higher one.
      {10, 9, false},
  };
  for (const NestingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inService << " in service, " << c.raised << " raised");
    FreshMachine fresh;
    InstallHandlers();
    SetMasks(0x00, 0x00);
    taken.clear();
    RaiseAndAccess(c.inService);
    ASSERT_EQ(Lines(), std::vector<int>{c.inService});
    RaiseAndAccess(c.raised);
    EXPECT_EQ(taken.size(), c.delivered ? 2u : 1u);
  }
}

// A request that came while the timer's line was in service gets through at the access
// that ends the timer's interrupt, either way the driver ends it.
TEST_F(PicTest, ARequestHeldBackByLineZeroComesAtItsEndOfInterrupt) {
  onInterrupt = NoEoi;
  for (const uint8_t command : {kNonSpecificEoi, uint8_t{0x60}}) {
    SCOPED_TRACE(testing::Message() << "command " << int{command});
    FreshMachine fresh;
    InstallHandlers();
    SetMasks(0x00, 0x00);
    taken.clear();
    RaiseAndAccess(0);
    RaiseAndAccess(1);
    ASSERT_EQ(Lines(), std::vector<int>{0});
    pc::Out8(0x20, command);
    EXPECT_EQ(Lines(), (std::vector<int>{0, 1}));
    EXPECT_EQ(taken.back().at, pc::Now());
  }
}

// Each interrupt goes where its vector points at the time: to the routine put there
// since the last one, and to nothing for an address in the routines' segment that names
// no routine.
TEST_F(PicTest, AVectorChangedBetweenInterruptsTakesItsNewRoutine) {
  InstallHandlers();
  SetMasks(0x00, 0x00);
  const pc::FarPointer line3 = pc::AddressOf(&LineHandler<3>);
  const pc::FarPointer line5 = pc::AddressOf(&LineHandler<5>);
  const pc::FarPointer none{pc::kRoutineSegment, 2};
  for (const pc::FarPointer& v : {none, line3, line5, none, line3}) {
    machine.SetVector(kLineVectors[3], v);
    RaiseAndAccess(3);
    if (v == none) EndInterrupt(3);  // nothing ran to end it
  }
  EXPECT_EQ(Lines(), (std::vector<int>{3, 5, 3}));
}

struct EoiCase {
  std::vector<int> inService;  // raised in this order, each outranking the one before
  uint16_t port;
  uint8_t command;
  uint8_t primaryIsr, secondaryIsr;  // afterwards
};

TEST_F(PicTest, EndOfInterruptClearsTheRightInServiceBit) {
  onInterrupt = NoEoi;
  const EoiCase cases[] = {
      {{6, 4, 1}, 0x20, 0x20, 0x50, 0x00},  // non-specific: the highest priority, line 1
      {{6, 4}, 0x20, 0x66, 0x10, 0x00},     // specific: exactly line 6
      {{6, 4}, 0x20, 0x64, 0x40, 0x00},
      {{6, 4}, 0x20, 0x65, 0x50, 0x00},  // line 5 is not in service: nothing changes
      {{6, 4}, 0x20, 0x67, 0x50, 0x00},
      {{7, 0}, 0x20, 0x60, 0x80, 0x00},
      {{3, 10}, 0x20, 0x20, 0x08, 0x04},  // line 2 (the cascade) outranks 3
      {{3, 10}, 0xA0, 0x20, 0x0C, 0x00},
      {{3, 10}, 0xA0, 0x62, 0x0C, 0x00},
      {{3, 10}, 0xA0, 0x63, 0x0C, 0x04},
  };
  // The timer handlers' end of interrupt takes a way of its own past the bus.
  for (const bool primaryCommand : {false, true}) {
    for (const EoiCase& c : cases) {
      if (primaryCommand && c.port != 0x20) continue;
      SCOPED_TRACE(testing::Message() << "command " << int{c.command} << " to " << c.port
                                      << (primaryCommand ? ", through OutPrimaryCommand" : ""));
      FreshMachine fresh;
      InstallHandlers();
      SetMasks(0x00, 0x00);
      taken.clear();
      for (int line : c.inService) RaiseAndAccess(line);
      ASSERT_EQ(Lines(), c.inService);
      if (primaryCommand) {
        pc::OutPrimaryCommand(c.command);
      } else {
        pc::Out8(c.port, c.command);
      }
      EXPECT_EQ(ReadIsr(0), c.primaryIsr);
      EXPECT_EQ(ReadIsr(1), c.secondaryIsr);
    }
  }
}

// A device bound over the controller's command port gets the end of interrupt there.
TEST_F(PicTest, AnEndOfInterruptGoesToWhateverHoldsThePort) {
  onInterrupt = NoEoi;
  InstallHandlers();
  RaiseAndAccess(0);
  ASSERT_EQ(machine.pic.InService(0), 0x01);
  std::vector<uint8_t> written;
  machine.bus.Bind(0x20, 0x20, {nullptr, [&](uint16_t, uint8_t v) { written.push_back(v); }, {}, {}});
  pc::OutPrimaryCommand(0x60);
  pc::OutPrimaryCommand(0x20);
  EXPECT_EQ(written, (std::vector<uint8_t>{0x60, 0x20}));
  EXPECT_EQ(machine.pic.InService(0), 0x01);
}

TEST_F(PicTest, CommandPortReadsRequestsOrInServiceAsOcw3Chose) {
  InstallHandlers();
  onInterrupt = NoEoi;
  SetMasks(0xDF, 0xFF);  // only line 5 open
  Raise(3);              // held back by its mask, but requested
  RaiseAndAccess(5);
  EXPECT_EQ(Lines(), std::vector<int>{5});
  EXPECT_EQ(ReadIrr(0), 0x08);
  EXPECT_EQ(ReadIsr(0), 0x20);
  EXPECT_EQ(pc::In8(0x20), 0x20);  // the choice stays until the next OCW3
  EXPECT_EQ(ReadIrr(0), 0x08);
  EXPECT_EQ(pc::In8(0x21), 0xDF);  // the data port reads the mask
}

struct EarlyEoiCase {
  bool eoiFirst;
  size_t takenBeforeEoi;  // interrupts taken by the time the handler sends its end-of-interrupt
};

TEST_F(PicTest, AHandlerThatEndsItsInterruptEarlyIsInterruptedAgainOnItsLine) {
  InstallHandlers();
  for (const EarlyEoiCase& c : {EarlyEoiCase{true, 2}, EarlyEoiCase{false, 1}}) {
    SCOPED_TRACE(c.eoiFirst ? "end of interrupt first" : "end of interrupt last");
    taken.clear();
    size_t takenBeforeEoi = 0;
    onInterrupt = [&](int line) {
      if (taken.size() > 1) {  // the second interrupt: a plain handler
        EndInterrupt(line);
        return;
      }
      if (c.eoiFirst) EndInterrupt(line);
      pc::EnableInterrupts();
      RaiseAndAccess(line);  // the device asks again while the handler still runs
      takenBeforeEoi = taken.size();
      if (!c.eoiFirst) EndInterrupt(line);
    };
    SetMasks(0x00, 0x00);
    RaiseAndAccess(7);
    EXPECT_EQ(takenBeforeEoi, c.takenBeforeEoi);
    EXPECT_EQ(Lines(), (std::vector<int>{7, 7}));
  }
}

TEST_F(PicTest, AutomaticEndOfInterruptLeavesNothingInServiceUntilNormalModeReturns) {
  InstallHandlers();
  std::vector<uint8_t> isrInHandler;
  onInterrupt = [&](int) { isrInHandler.push_back(ReadIsr(0)); };  // and no end-of-interrupt
  InitPrimary(0x03);
  SetMasks(0x00, 0x00);
  RaiseAndAccess(5);
  RaiseAndAccess(5);
  EXPECT_EQ(Lines(), (std::vector<int>{5, 5}));  // the vector base 08h still holds
  EXPECT_EQ(isrInHandler, (std::vector<uint8_t>{0x00, 0x00}));
  EXPECT_EQ(ReadIsr(0), 0x00);

  InitPrimary(0x01);
  SetMasks(0x00, 0x00);
  RaiseAndAccess(5);
  RaiseAndAccess(5);
  EXPECT_EQ(Lines(), (std::vector<int>{5, 5, 5}));
  EXPECT_EQ(isrInHandler.back(), 0x20);
  EXPECT_EQ(ReadIsr(0), 0x20);
}

// ICW1 clears the mask, so every line is open until a mask is written; the vector base
// takes only the top five bits of ICW2.
TEST_F(PicTest, InitialisationOpensEveryLineAndKeepsTheVectorBasesTopBits) {
  InstallHandlers();
  pc::Out8(0x21, 0xFF);
  InitPrimary(0x01, 0x0F);
  EXPECT_EQ(pc::In8(0x21), 0x00);
  RaiseAndAccess(5);
  RaiseAndAccess(7);
  EXPECT_EQ(Lines(), (std::vector<int>{5, 7}));
}

TEST_F(PicTest, ASecondaryLineComesThroughLineTwoAndNeedsBothEnds) {
  InstallHandlers();
  std::vector<std::pair<uint8_t, uint8_t>> isrInHandler;
  onInterrupt = [&](int) { isrInHandler.emplace_back(ReadIsr(0), ReadIsr(1)); };
  SetMasks(0xFB, 0xFB);  // line 2 on the primary, line 10 on the secondary
  RaiseAndAccess(10);
  ASSERT_EQ(Lines(), std::vector<int>{10});  // through vector 72h
  EXPECT_EQ(isrInHandler[0], std::make_pair(uint8_t{0x04}, uint8_t{0x04}));

  // With only the secondary ended, the primary's line 2 still holds it back.
  pc::Out8(0xA0, kNonSpecificEoi);
  RaiseAndAccess(10);
  EXPECT_EQ(taken.size(), 1u);
  pc::Out8(0x20, kNonSpecificEoi);
  EXPECT_EQ(taken.size(), 2u);
  // And with only the primary ended, the secondary's own in-service bit does.
  pc::Out8(0x20, kNonSpecificEoi);
  RaiseAndAccess(10);
  EXPECT_EQ(taken.size(), 2u);
  pc::Out8(0xA0, kNonSpecificEoi);
  EXPECT_EQ(taken.size(), 3u);
  EndInterrupt(10);

  // Masking line 2 on the primary holds the request back at the cascade.
  SetMasks(0xFF, 0xFB);
  RaiseAndAccess(10);
  EXPECT_EQ(taken.size(), 3u);
  EXPECT_EQ(ReadIrr(1), 0x04);
  SetMasks(0xFB, 0xFB);
  EXPECT_EQ(Lines(), (std::vector<int>{10, 10, 10, 10}));
}

TEST_F(PicTest, ARequestWhileTheFlagIsClearComesAtSti) {
  InstallHandlers();
  SetMasks(0x00, 0x00);
  pc::DisableInterrupts();
  RaiseAndAccess(5);
  Access();
  EXPECT_TRUE(taken.empty());
  pc::EnableInterrupts();
  EXPECT_EQ(Lines(), std::vector<int>{5});  // at the STI itself, before any further access
}

TEST_F(PicTest, InterruptsOffPutsTheFlagBackAsItWas) {
  InstallHandlers();
  SetMasks(0x00, 0x00);
  pc::DisableInterrupts();
  {
    pc::InterruptsOff off;
    RaiseAndAccess(5);
  }
  EXPECT_FALSE(pc::InterruptsEnabled());  // it was clear before: it stays clear
  Access();
  EXPECT_TRUE(taken.empty());
  pc::EnableInterrupts();
  EXPECT_EQ(taken.size(), 1u);

  {
    pc::InterruptsOff off;
    EXPECT_FALSE(pc::InterruptsEnabled());
    RaiseAndAccess(5);
    EXPECT_EQ(taken.size(), 1u);
  }
  EXPECT_TRUE(pc::InterruptsEnabled());
  EXPECT_EQ(taken.size(), 2u);  // taken as the scope ends
}

// --- The timer ---

struct PeriodCase {
  const char* name;
  uint8_t control;
  std::initializer_list<uint8_t> count;
  uint64_t period;
  bool periodic;
};

TEST_F(TimerTest, ChannelZeroInterruptsAtTheEndOfEachCount) {
  InstallHandlers();
  const PeriodCase cases[] = {
      {"mode 2, 1000", 0x34, {0xE8, 0x03}, 1000, true},      {"mode 3, 1193", 0x36, {0xA9, 0x04}, 1193, true},
      {"count 0 is 65536", 0x34, {0x00, 0x00}, 65536, true}, {"low byte only", 0x14, {0x80}, 128, true},
      {"high byte only", 0x26, {0x02}, 512, true},           {"mode 0, once", 0x30, {0xF4, 0x01}, 500, false},
  };
  for (const PeriodCase& c : cases) {
    SCOPED_TRACE(c.name);
    taken.clear();
    const uint64_t t0 = StartChannel0(c.control, c.count);
    pc::IdleUntil(t0 + 3 * c.period + c.period / 2);
    std::vector<uint64_t> expected{t0 + c.period};
    if (c.periodic) expected = {t0 + c.period, t0 + 2 * c.period, t0 + 3 * c.period};
    EXPECT_EQ(Times(), expected);
    EXPECT_EQ(Lines(), std::vector<int>(expected.size(), 0));
  }
}

struct RewriteCase {
  const char* name;
  uint8_t control;
  bool controlAgain;  // the new count comes after a new control word
  bool fromRewrite;   // the times below count from the new count's second byte, else from the first count
  std::vector<uint64_t> times;
  uint16_t first = 1000;   // the count the channel runs
  uint64_t writeAt = 301;  // clocks after it, the new count's first byte
  uint64_t between = 0;    // clocks between the new count's two bytes
};

// The 8254 data sheet: mode 3 takes a new count at the end of the current half-cycle, mode
// 2 at the end of the count, mode 0 stops counting at the first byte and starts again at
// the second. The new count is 400.
TEST_F(TimerTest, ACountWrittenToARunningChannelTakesOverWhereTheChipTakesIt) {
  InstallHandlers();
  const RewriteCase cases[] = {
      {"mode 2", 0x34, false, false, {1000, 1400, 1800, 2200}},
      // Written in the high half: the low half starts at 500 with the new count's 200.
      {"mode 3", 0x36, false, false, {700, 1100, 1500, 1900, 2300}},
      {"mode 2 after a control word", 0x34, true, true, {400, 800, 1200, 1600, 2000}},
      {"mode 0 restarts", 0x30, false, true, {400}},
      {"mode 3, low half: at the count's end", 0x36, false, false, {1000, 1400, 1800, 2200}, 1000, 700},
      {"mode 3, odd count: its high half is 501", 0x36, false, false, {701, 1101, 1501, 1901, 2301}, 1001, 100},
      {"mode 2, either half: at the count's end", 0x34, false, false, {1000, 1400, 1800, 2200}, 1000, 100},
      // Held from 300 to 1300: the end at 1000 never comes.
      {"mode 0: held between the bytes", 0x30, false, true, {400}, 1000, 300, 1000},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    taken.clear();
    const uint64_t t0 = StartChannel0(c.control, {static_cast<uint8_t>(c.first), static_cast<uint8_t>(c.first >> 8)});
    pc::IdleUntil(t0 + c.writeAt - 1);
    if (c.controlAgain) pc::Out8(0x43, c.control);
    pc::Out8(0x40, 0x90);
    pc::IdleUntil(pc::Now() + c.between);
    pc::Out8(0x40, 0x01);
    const uint64_t t1 = pc::Now();
    pc::IdleUntil(t0 + 2500);
    std::vector<uint64_t> expected;
    for (uint64_t t : c.times) expected.push_back((c.fromRewrite ? t1 : t0) + t);
    EXPECT_EQ(Times(), expected);
  }
}

struct LatchCase {
  const char* name;
  uint8_t control;
  std::initializer_list<uint8_t> count;
  uint64_t elapsed;  // clocks from the count to the latch command
  uint16_t value;
};

TEST_F(TimerTest, ALatchedCountIsWorkedOutFromTheElapsedClocks) {
  InstallHandlers();
  const LatchCase cases[] = {
      {"mode 2", 0x34, {0xE8, 0x03}, 251, 749},
      {"mode 2, second count", 0x34, {0xE8, 0x03}, 1251, 749},
      {"mode 3 counts by two", 0x36, {0xE8, 0x03}, 251, 498},
      {"mode 3, second half", 0x36, {0xE8, 0x03}, 751, 498},
      {"65536", 0x34, {0x00, 0x00}, 1, 0xFFFF},
      {"mode 0 runs on through zero", 0x30, {0xE8, 0x03}, 1100, 0xFF9C},
  };
  for (const LatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t t0 = StartChannel0(c.control, c.count);
    pc::IdleUntil(t0 + c.elapsed - 1);
    pc::Out8(0x43, 0x00);  // the latch command costs the last clock
    pc::IdleUntil(pc::Now() + 100);
    const uint8_t low = pc::In8(0x40);
    const uint8_t high = pc::In8(0x40);
    EXPECT_EQ(low | high << 8, c.value);
  }
}

TEST_F(TimerTest, ALatchHoldsUntilBothBytesAreReadThenReadsRunLive) {
  const uint64_t t0 = StartChannel0(0x34, {0xE8, 0x03});
  pc::IdleUntil(t0 + 99);
  pc::Out8(0x43, 0x00);  // at t0 + 100: 900
  pc::IdleUntil(t0 + 199);
  pc::Out8(0x43, 0x00);  // a second latch before the first is read changes nothing
  EXPECT_EQ(pc::In8(0x40), 0x84);
  EXPECT_EQ(pc::In8(0x40), 0x03);
  EXPECT_EQ(pc::In8(0x40), 0x1D);  // live at t0 + 203: 797
  EXPECT_EQ(pc::In8(0x40), 0x03);  // at t0 + 204: 796
}

struct ReadBackCase {
  const char* name;
  uint8_t control;
  bool countWritten;
  uint8_t command;
  std::vector<uint8_t> bytes;  // what channel 0's port gives next
  uint16_t count = 1000;
  uint64_t at = 250;  // clocks from the count to the read-back
};

TEST_F(TimerTest, ReadBackLatchesStatusAndCount) {
  // Channel 0 counts 1000 from t0; the read-back comes at t0 + 250 (750 = 02EEh) unless a
  // row says otherwise.
  const ReadBackCase cases[] = {
      // Mode 2's output is low for the last clock of each count only.
      {"mode 2, one clock before the end", 0x34, true, 0xE2, {0xB4}, 1000, 998},
      {"mode 2, the last clock", 0x34, true, 0xE2, {0x34}, 1000, 999},
      {"mode 2, the next count", 0x34, true, 0xE2, {0xB4}, 1000, 1000},
      // Mode 3 with an odd count is high for (n + 1) / 2 clocks, low for (n - 1) / 2.
      {"mode 3, odd count, last high clock", 0x36, true, 0xE2, {0xB6}, 1001, 500},
      {"mode 3, odd count, first low clock", 0x36, true, 0xE2, {0x36}, 1001, 501},
      {"mode 3, odd count, last low clock", 0x36, true, 0xE2, {0x36}, 1001, 1000},
      {"status and count", 0x34, true, 0xC2, {0xB4, 0xEE, 0x02}},
      {"count only", 0x34, true, 0xD2, {0xEE, 0x02}},
      {"status only", 0x34, true, 0xE2, {0xB4}},
      {"mode 3, output high", 0x36, true, 0xE2, {0xB6}},
      {"mode 0, output low", 0x30, true, 0xE2, {0x30}},
      {"mode 2 waiting for its count", 0x34, false, 0xE2, {0xF4}},
      {"mode 0 waiting for its count", 0x30, false, 0xE2, {0x70}},
      {"channel 1 only: channel 0 reads live", 0x34, true, 0xC4, {0xED, 0x02}},
  };
  for (const ReadBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto low = static_cast<uint8_t>(c.count), high = static_cast<uint8_t>(c.count >> 8);
    const uint64_t t0 = c.countWritten ? StartChannel0(c.control, {low, high}) : StartChannel0(c.control, {});
    pc::IdleUntil(t0 + c.at - 1);
    pc::Out8(0x43, c.command);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < c.bytes.size(); ++i) bytes.push_back(pc::In8(0x40));
    EXPECT_EQ(bytes, c.bytes);  // each case reads all it latched
  }
}

bool Output2() { return (pc::In8(0x61) & 0x20) != 0; }

TEST_F(TimerTest, ChannelTwoOneShotShowsAtPort61AndCountsOnlyWithItsGate) {
  pc::Out8(0x61, 0x03);  // gate and speaker data on
  EXPECT_EQ(pc::In8(0x61) & 0x03, 0x03);
  pc::Out8(0x43, 0xB0);  // channel 2, low then high, mode 0
  EXPECT_FALSE(Output2());
  pc::Out8(0x42, 100);
  pc::Out8(0x42, 0);
  const uint64_t t0 = pc::Now();
  pc::IdleUntil(t0 + 98);
  EXPECT_FALSE(Output2());  // t0 + 99
  EXPECT_TRUE(Output2());   // t0 + 100: the count has run out
  pc::IdleUntil(t0 + 5000);
  EXPECT_TRUE(Output2());

  // A new count starts the one-shot again: the speaker driver's pulse.
  pc::Out8(0x42, 50);
  pc::Out8(0x42, 0);
  const uint64_t t1 = pc::Now();
  pc::IdleUntil(t1 + 48);
  EXPECT_FALSE(Output2());  // t1 + 49
  EXPECT_TRUE(Output2());   // t1 + 50

  // With the gate low the count stands still, and goes on where it stood.
  pc::Out8(0x42, 100);
  pc::Out8(0x42, 0);
  const uint64_t t2 = pc::Now();
  pc::IdleUntil(t2 + 39);
  pc::Out8(0x61, 0x02);  // at t2 + 40: 60 clocks to go
  pc::IdleUntil(t2 + 5000);
  EXPECT_FALSE(Output2());
  pc::Out8(0x61, 0x03);
  const uint64_t t3 = pc::Now();
  pc::IdleUntil(t3 + 58);
  EXPECT_FALSE(Output2());  // t3 + 59
  EXPECT_TRUE(Output2());   // t3 + 60

  // The speaker driver's one-byte count written while the gate is low stands until the
  // gate opens, and then runs whole.
  pc::Out8(0x61, 0x02);
  pc::Out8(0x43, 0x90);  // channel 2, low byte only, mode 0
  pc::IdleUntil(pc::Now() + 1000);
  pc::Out8(0x42, 30);
  pc::IdleUntil(pc::Now() + 500);
  pc::Out8(0x61, 0x03);
  const uint64_t t4 = pc::Now();
  pc::IdleUntil(t4 + 28);
  EXPECT_FALSE(Output2());  // t4 + 29
  EXPECT_TRUE(Output2());   // t4 + 30
}

// --- The BIOS tick ---

TEST_F(BiosTickTest, CountsOneTickPer65536ClocksThroughIdleWaits) {
  HookUserTick();

  struct {
    uint64_t until;
    uint32_t ticks;
  } const rows[] = {{65535, 0}, {65536, 1}, {131071, 1}, {131072, 2}, {10 * 65536 - 1, 9}, {10 * 65536, 10}};
  for (const auto& r : rows) {
    pc::IdleUntil(r.until);
    EXPECT_EQ(TickCount(), r.ticks) << "at " << r.until;
  }
  EXPECT_EQ(ReadIsr(0), 0x00);  // each tick ended its interrupt
  // Plain idle steps stop at each tick as well.
  for (int i = 0; i < 1000 && TickCount() < 13; ++i) pc::Idle();
  EXPECT_EQ(TickCount(), 13u);
  std::vector<uint64_t> expected;
  for (uint64_t k = 1; k <= 13; ++k) expected.push_back(k * 65536);
  EXPECT_EQ(userTicks, expected);
}

TEST_F(BiosTickTest, TheDayRollsOverAfter1800B0hTicks) {
  struct {
    uint32_t before, after;
    uint8_t midnight;
  } const rows[] = {{0x1800AE, 0x1800AF, 0}, {0x1800AF, 0, 1}};
  uint64_t next = 65536;
  for (const auto& r : rows) {
    SetTickCount(r.before);
    machine.memory.Write8(0x0040 * 16 + 0x70, 0);
    pc::IdleUntil(next);
    next += 65536;
    EXPECT_EQ(TickCount(), r.after);
    EXPECT_EQ(machine.memory.Read8(0x0040 * 16 + 0x70), r.midnight);
  }
}

// --- The DMA controller ---

constexpr uint16_t kPagePort[4] = {0x87, 0x83, 0x81, 0x82};

// A channel set up as the sound drivers do it: flip-flop, mask, mode, address, count, page.
void ProgramDma(int channel, uint8_t mode, uint32_t physical, uint16_t count) {
  const auto ch = static_cast<uint8_t>(channel);
  pc::Out8(0x0C, 0);
  pc::Out8(0x0A, static_cast<uint8_t>(ch | 4));
  pc::Out8(0x0B, mode);
  pc::Out8(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(physical));
  pc::Out8(static_cast<uint16_t>(2 * ch), static_cast<uint8_t>(physical >> 8));
  pc::Out8(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>(count));
  pc::Out8(static_cast<uint16_t>(2 * ch + 1), static_cast<uint8_t>(count >> 8));
  pc::Out8(kPagePort[ch], static_cast<uint8_t>(physical >> 16));
  pc::Out8(0x0A, ch);
}

uint16_t ReadDmaWord(uint16_t port) {
  pc::Out8(0x0C, 0);
  const uint8_t low = pc::In8(port);
  return static_cast<uint16_t>(low | pc::In8(port) << 8);
}

TEST_F(DmaTest, AddressAndCountGoThroughTheFlipFlop) {
  pc::Out8(0x0C, 0);
  pc::Out8(0x02, 0x34);
  pc::Out8(0x02, 0x12);
  pc::Out8(0x03, 0xFF);
  pc::Out8(0x03, 0x0F);
  EXPECT_EQ(ReadDmaWord(0x02), 0x1234);
  EXPECT_EQ(ReadDmaWord(0x03), 0x0FFF);
  // One byte leaves the flip-flop on the high byte; 0Ch puts it back on the low one.
  pc::Out8(0x02, 0x00);
  pc::Out8(0x0C, 0);
  pc::Out8(0x02, 0x78);
  pc::Out8(0x02, 0x56);
  EXPECT_EQ(ReadDmaWord(0x02), 0x5678);
  // Without it the bytes land the other way round.
  pc::Out8(0x02, 0x00);
  pc::Out8(0x02, 0x78);
  pc::Out8(0x02, 0x56);
  EXPECT_EQ(ReadDmaWord(0x02), 0x7856);
}

TEST_F(DmaTest, MaskRegisterFollowsSingleAllAndClearCommands) {
  auto masks = [&] {
    int bits = 0;
    for (int ch = 0; ch < 4; ++ch) bits |= machine.dma.Masked(ch) ? 1 << ch : 0;
    return bits;
  };
  EXPECT_EQ(masks(), 0x0F);
  struct {
    uint16_t port;
    uint8_t value;
    int masks;
  } const steps[] = {
      {0x0A, 0x01, 0x0D}, {0x0A, 0x03, 0x05}, {0x0A, 0x05, 0x07}, {0x0A, 0x00, 0x06},
      {0x0E, 0x00, 0x00}, {0x0A, 0x06, 0x04}, {0x0A, 0x07, 0x0C}, {0x0F, 0x0A, 0x0A},
      {0x0A, 0x01, 0x08}, {0x0F, 0x05, 0x05}, {0x0D, 0x00, 0x0F},  // master clear masks every channel
  };
  for (const auto& s : steps) {
    pc::Out8(s.port, s.value);
    EXPECT_EQ(masks(), s.masks) << "after " << int{s.value} << " to " << s.port;
  }
}

struct TransferCase {
  const char* name;
  uint8_t mode;  // for channel 1
  uint16_t count;
  size_t asked;
  size_t got;
  bool maskedAfter;
  uint16_t addressAfter, countAfter;
  uint8_t status;  // terminal-count bits
};

TEST_F(DmaTest, TerminalCountReloadsAnAutoInitialisingChannelAndMasksASingleOne) {
  constexpr uint32_t kRing = 0x12000;  // page 1, offset 2000h
  for (uint32_t i = 0; i < 8192; ++i) machine.memory.Write8(kRing + i, static_cast<uint8_t>(i * 7 + i / 256));
  const TransferCase cases[] = {
      {"single, 8 bytes", 0x49, 7, 20, 8, true, 0x2008, 0xFFFF, 0x02},
      {"auto-initialise, 8 bytes", 0x59, 7, 20, 20, false, 0x2004, 3, 0x02},
      {"single, count 4095", 0x49, 4095, 5000, 4096, true, 0x3000, 0xFFFF, 0x02},
      {"auto-initialise, one short of 4096", 0x59, 4095, 4095, 4095, false, 0x2FFF, 0, 0x00},
      {"auto-initialise, 4096", 0x59, 4095, 4096, 4096, false, 0x2000, 4095, 0x02},
      {"auto-initialise, 4096 and one", 0x59, 4095, 4097, 4097, false, 0x2001, 4094, 0x02},
      {"a write transfer does not read memory", 0x55, 7, 20, 0, false, 0x2000, 7, 0x00},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDma(1, c.mode, kRing, c.count);
    (void)pc::In8(0x08);
    std::vector<uint8_t> got(c.asked + 16, 0);
    ASSERT_EQ(machine.dma.Read(1, got.data(), c.asked), c.got);
    for (size_t i = 0; i < c.got; ++i) {
      ASSERT_EQ(got[i], machine.memory.Read8(kRing + static_cast<uint32_t>(i % (c.count + 1u)))) << "byte " << i;
    }
    EXPECT_EQ(machine.dma.Masked(1), c.maskedAfter);
    EXPECT_EQ(ReadDmaWord(0x02), c.addressAfter);
    EXPECT_EQ(ReadDmaWord(0x03), c.countAfter);
    EXPECT_EQ(pc::In8(0x08) & 0x0F, c.status);
    EXPECT_EQ(pc::In8(0x08) & 0x0F, 0);  // reading the status cleared it
  }
}

TEST_F(DmaTest, TheAddressWrapsInsideItsPage) {
  const std::pair<uint32_t, uint8_t> bytes[] = {{0x1FFFE, 0xA1}, {0x1FFFF, 0xA2}, {0x10000, 0xA3},
                                                {0x10001, 0xA4}, {0x20000, 0xEE}, {0x20001, 0xEF}};
  for (const auto& [at, v] : bytes) machine.memory.Write8(at, v);
  ProgramDma(3, 0x4B, 0x1FFFE, 3);
  uint8_t got[4] = {};
  ASSERT_EQ(machine.dma.Read(3, got, 4), 4u);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_EQ(ReadDmaWord(0x06), 0x0002);
  EXPECT_EQ(pc::In8(0x82), 0x01);
}

TEST_F(DmaTest, EachChannelTakesItsPageFromItsOwnRegister) {
  struct {
    int channel;
    uint16_t pagePort;
  } const rows[] = {{0, 0x87}, {1, 0x83}, {2, 0x81}, {3, 0x82}};
  for (const auto& r : rows) {
    pc::Out8(r.pagePort, static_cast<uint8_t>(r.channel + 1));
    machine.memory.Write8(static_cast<uint32_t>(r.channel + 1) << 16 | 0x0100, static_cast<uint8_t>(0xB0 + r.channel));
  }
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "channel " << r.channel);
    const auto ch = static_cast<uint8_t>(r.channel);
    pc::Out8(0x0C, 0);
    pc::Out8(0x0B, static_cast<uint8_t>(0x48 + ch));
    pc::Out8(static_cast<uint16_t>(2 * ch), 0x00);
    pc::Out8(static_cast<uint16_t>(2 * ch), 0x01);
    pc::Out8(static_cast<uint16_t>(2 * ch + 1), 0x00);
    pc::Out8(static_cast<uint16_t>(2 * ch + 1), 0x00);
    pc::Out8(0x0A, ch);
    uint8_t got = 0;
    ASSERT_EQ(machine.dma.Read(r.channel, &got, 1), 1u);
    EXPECT_EQ(got, 0xB0 + r.channel);
    EXPECT_EQ(pc::In8(r.pagePort), r.channel + 1);
  }
}

// --- Waits ---

TEST_F(WaitTest, IdleStepsStopAtTheTimersEventAndTakeItsInterrupt) {
  InstallHandlers();
  const uint64_t t0 = StartChannel0(0x34, {0x88, 0x13});  // 5000
  pc::Idle();
  EXPECT_EQ(pc::Now(), t0 + 1193);  // about a millisecond when nothing is due sooner
  for (int i = 0; i < 100 && taken.empty(); ++i) pc::Idle();
  EXPECT_EQ(Times(), std::vector<uint64_t>{t0 + 5000});
  EXPECT_EQ(Lines(), std::vector<int>{0});
}

TEST_F(WaitTest, ARetraceWaitCostsAFewReadsAFrameAndEndsAtTheFramesStart) {
  HookUserTick();
  int reads = 0;
  auto status = [&] {
    ++reads;
    return pc::In8(0x3DA);
  };
  for (uint64_t frame = 1; frame <= 30; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    reads = 0;
    while (status() & 8) {}
    while (!(status() & 8)) {}
    EXPECT_LE(reads, 8);
    // Frame n starts n/70 s in, at the next whole clock.
    const uint64_t start = (frame * 1193182 + 69) / 70;
    EXPECT_GE(pc::Now(), start);
    EXPECT_LE(pc::Now(), start + 3);
  }
  // The timer ticks in between came at their time, not at the next frame.
  ASSERT_EQ(userTicks.size(), 7u);  // 30 frames are 511364 clocks
  for (size_t k = 0; k < userTicks.size(); ++k) {
    EXPECT_GE(userTicks[k], (k + 1) * 65536);
    EXPECT_LE(userTicks[k], (k + 1) * 65536 + 3);
  }
}

// A device whose event falls between two of a fast timer's interrupts runs at its time
// while the program waits for the retrace: after each timer event the next deadline is
// the earlier of the two.
TEST_F(WaitTest, AnotherDevicesEventBetweenTimerInterruptsRunsAtItsTime) {
  struct Probe final : pc::TimedDevice {
    uint64_t due = pc::kNever;
    std::vector<uint64_t> ranAt;  // the clock when its event ran
    uint64_t NextDue() const override { return due; }
    void RunUntil(uint64_t) override {
      ranAt.push_back(pc::Now());
      due = pc::kNever;
    }
  };
  // No card: every device listed keeps its deadline in a word, as on the timer-driven cards.
  pc::MachineConfig bare;
  bare.defaultCard = false;
  pc::Machine own{bare};
  pc::ScopedMachine useOwn{own};
  InstallHandlers();
  pc::In8Until(0x3DA, 0x08, 0);  // out of the first retrace
  const uint64_t t0 = StartChannel0(0x34, {100, 0});
  Probe probe;
  probe.due = t0 + 250;
  own.scheduler.Add(&probe, &probe.due);
  pc::In8Until(0x3DA, 0x08, 0x08);
  own.scheduler.Remove(&probe);
  // The poll's wait ends at the deadline; the read after it runs the event.
  EXPECT_EQ(probe.ranAt, std::vector<uint64_t>{t0 + 251});
  ASSERT_GE(taken.size(), 3u);
  EXPECT_EQ(taken[1].at, t0 + 201);
  EXPECT_EQ(taken[2].at, t0 + 301);
}

// The status bit turns at the retrace's edges, the first sixteenth of each frame (1065
// clocks), whichever read came before in the same stretch.
TEST_F(WaitTest, TheRetraceBitTurnsAtItsEdgesAfterAReadInTheSameStretch) {
  const uint64_t start = (3 * 1193182 + 69) / 70;  // frame 3
  const uint64_t retraceEnd = start + 1193182 / 70 / 16;
  const uint64_t next = (4 * 1193182 + 69) / 70;
  struct Read {
    uint64_t at;
    uint8_t status;
  };
  const std::vector<Read> cases[] = {
      {{start + 5, 0x09}, {retraceEnd - 1, 0x09}},
      {{start + 5, 0x09}, {retraceEnd, 0x00}},
      {{start + 5, 0x09}, {retraceEnd + 5, 0x00}, {next - 1, 0x00}},
      {{start + 5, 0x09}, {retraceEnd + 5, 0x00}, {next, 0x09}},
  };
  for (const std::vector<Read>& reads : cases) {
    SCOPED_TRACE(testing::Message() << "last read at " << reads.back().at);
    FreshMachine fresh;
    for (const Read& r : reads) {
      pc::IdleUntil(r.at - 1);  // the read itself takes the next clock
      ASSERT_EQ(pc::Now(), r.at - 1);
      EXPECT_EQ(pc::In8(0x3DA), r.status) << "read at " << r.at;
    }
  }
}

// --- Strict as the chips ---

// Mode 1's one-shot runs on with the count it started with; a count written meanwhile is
// the one the next trigger of the gate starts, as it is for mode 3 in its high half.
TEST_F(TimerTest, ACountWrittenWhileCountingIsTheOneTheNextTriggerStarts) {
  pc::Out8(0x61, 0x03);
  pc::Out8(0x43, 0xB2);  // channel 2, low then high, mode 1
  pc::Out8(0x42, 100);
  pc::Out8(0x42, 0);
  const uint64_t t0 = pc::Now();
  pc::IdleUntil(t0 + 29);
  pc::Out8(0x42, 50);
  pc::Out8(0x42, 0);
  pc::IdleUntil(t0 + 98);
  EXPECT_FALSE(Output2());  // t0 + 99: the first count still runs
  EXPECT_TRUE(Output2());   // t0 + 100
  pc::Out8(0x61, 0x02);
  pc::Out8(0x61, 0x03);  // the trigger
  const uint64_t t1 = pc::Now();
  pc::IdleUntil(t1 + 48);
  EXPECT_FALSE(Output2());  // t1 + 49
  EXPECT_TRUE(Output2());   // t1 + 50: the new count

  // Mode 3 triggered by its gate before the half-cycle's end takes its new count there:
  // high for 20 clocks of the 40, then low.
  pc::Out8(0x43, 0xB6);
  pc::Out8(0x42, 100);
  pc::Out8(0x42, 0);
  const uint64_t t2 = pc::Now();
  pc::IdleUntil(t2 + 19);
  pc::Out8(0x42, 40);
  pc::Out8(0x42, 0);
  pc::Out8(0x61, 0x02);  // at t2 + 22, in the high half of 50
  pc::Out8(0x61, 0x03);
  const uint64_t t3 = pc::Now();
  pc::IdleUntil(t3 + 18);
  EXPECT_TRUE(Output2());   // t3 + 19
  EXPECT_FALSE(Output2());  // t3 + 20
}

// A control word sets mode 3's output high at once, which from the low half is an edge on
// line 0. The drivers write theirs at whatever point the count stands (the timer drivers'
// start and stop, the Ultrasound driver's start and stop), and the interrupt that a chip
// would raise there would run their handler a whole phase early: it is noted, not raised.
TEST_F(TimerTest, AControlWordInTheLowHalfIsNotedButRaisesNothing) {
  struct Case {
    uint64_t at;
    uint64_t notes;
  };
  for (const Case& c : {Case{300, 0}, Case{700, 1}}) {
    SCOPED_TRACE(testing::Message() << "at " << c.at);
    FreshMachine fresh;
    InstallHandlers();
    taken.clear();
    const uint64_t t0 = StartChannel0(0x36, {0xE8, 0x03});  // 1000
    pc::IdleUntil(t0 + c.at - 1);
    pc::Out8(0x43, 0x36);
    pc::IdleUntil(t0 + c.at + 100);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(fresh.machine.hardwareNotes.Count(pc::NoteKind::kTimerControlRaisesLine), c.notes);
    EXPECT_EQ(fresh.machine.hardwareNotes.Total(), c.notes);
  }
}

TEST_F(DmaTest, TheAddressDecrementModeReadsBackwards) {
  for (uint32_t i = 0; i < 4; ++i) machine.memory.Write8(0x10000 + i, static_cast<uint8_t>(0xA0 + i));
  machine.memory.Write8(0x1FFFF, 0xAF);
  machine.memory.Write8(0x1FFFE, 0xAE);
  machine.memory.Write8(0x0FFFF, 0xEE);  // the page below: never read
  struct Case {
    const char* name;
    uint8_t mode;
    uint32_t from;
    size_t asked;
    std::vector<uint8_t> bytes;
    uint16_t addressAfter;
    bool maskedAfter;
  };
  const Case cases[] = {
      {"single", 0x69, 0x10003, 8, {0xA3, 0xA2, 0xA1, 0xA0}, 0xFFFF, true},
      {"wrapping in its page", 0x69, 0x10001, 8, {0xA1, 0xA0, 0xAF, 0xAE}, 0xFFFD, true},
      {"auto-initialise", 0x79, 0x10003, 6, {0xA3, 0xA2, 0xA1, 0xA0, 0xA3, 0xA2}, 0x0001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDma(1, c.mode, c.from, 3);
    std::vector<uint8_t> got(c.asked, 0);
    got.resize(machine.dma.Read(1, got.data(), c.asked));
    EXPECT_EQ(got, c.bytes);
    EXPECT_EQ(ReadDmaWord(0x02), c.addressAfter);
    EXPECT_EQ(machine.dma.Masked(1), c.maskedAfter);
  }
}

TEST_F(PicTest, AnEndOfInterruptWithNothingInServiceIsNoted) {
  struct Case {
    const char* name;
    std::function<void()> driver;
    uint64_t notes;
  };
  const Case cases[] = {
      {"non-specific, nothing in service", [] { pc::Out8(0x20, 0x20); }, 1},
      {"non-specific after a taken interrupt", [] { RaiseAndAccess(3); }, 0},
      {"a second one after it",
       [] {
         RaiseAndAccess(3);
         pc::Out8(0x20, 0x20);
       },
       1},
      {"specific for a line not in service", [] { pc::Out8(0xA0, 0x63); }, 1},
      {"specific for line 0, nothing in service", [] { pc::Out8(0x20, 0x60); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshMachine fresh;
    InstallHandlers();
    SetMasks(0x00, 0x00);
    c.driver();
    EXPECT_EQ(fresh.machine.hardwareNotes.Count(pc::NoteKind::kEndOfInterruptUnneeded), c.notes);
    EXPECT_EQ(fresh.machine.hardwareNotes.Total(), c.notes);
  }
}

}  // namespace
