#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "pc/Machine.h"
#include "pc/Pc.h"
#include "pc/Runtime.h"

namespace {

pc::Regs Call21(uint8_t ah, uint16_t bx = 0, uint16_t es = 0) {
  pc::Regs r;
  r.SetAh(ah);
  r.bx = bx;
  r.es = es;
  pc::Intr(0x21, r);
  return r;
}

class DosTest : public ::testing::Test {
protected:
  pc::MachineConfig Config() {
    pc::MachineConfig c;
    c.environment = {"PATH=C:\\DOS", "BLASTER=A220 I7 D1 T6"};
    c.programName = "INTRO_A";
    c.arguments = {"hidden"};
    return c;
  }
  pc::Machine machine{Config()};
  pc::ScopedMachine use{machine};
};

TEST_F(DosTest, AllocatesFreesAndReportsTheLargestBlock) {
  const pc::Regs all = Call21(0x48, 0xFFFF);
  ASSERT_TRUE(all.carry);
  EXPECT_EQ(all.ax, pc::kDosErrorInsufficientMemory);
  const uint16_t largest = all.bx;
  EXPECT_GT(largest, 0x3000);  // room for a large song

  const pc::Regs a = Call21(0x48, 0x100);
  const pc::Regs b = Call21(0x48, 0x200);
  ASSERT_FALSE(a.carry);
  ASSERT_FALSE(b.carry);
  EXPECT_EQ(b.ax, a.ax + 0x101);  // each block follows its control block
  EXPECT_EQ(Call21(0x48, 0xFFFF).bx, largest - 0x100 - 0x200 - 2);

  EXPECT_FALSE(Call21(0x49, 0, a.ax).carry);
  // The freed block is reused first.
  const pc::Regs c = Call21(0x48, 0x80);
  EXPECT_EQ(c.ax, a.ax);
  EXPECT_FALSE(Call21(0x49, 0, c.ax).carry);
  EXPECT_FALSE(Call21(0x49, 0, b.ax).carry);
  // Everything merges back into one block.
  EXPECT_EQ(Call21(0x48, 0xFFFF).bx, largest);
}

TEST_F(DosTest, FreeingWhatWasNotAllocatedFails) {
  pc::Regs r = Call21(0x49, 0, 0x1234);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, pc::kDosErrorInvalidBlock);
  const pc::Regs a = Call21(0x48, 0x10);
  EXPECT_FALSE(Call21(0x49, 0, a.ax).carry);
  r = Call21(0x49, 0, a.ax);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, pc::kDosErrorInvalidBlock);
}

TEST_F(DosTest, AWriteOverAControlBlockIsReported) {
  const pc::Regs a = Call21(0x48, 0x10);
  // Run over the end of the block into the next control block.
  std::memset(pc::Linear(a.ax, 0), 0x55, 0x10 * 16 + 5);
  pc::Regs r = Call21(0x48, 0x10);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, pc::kDosErrorArenaTrashed);
  r = Call21(0x49, 0, a.ax);
  EXPECT_EQ(r.ax, pc::kDosErrorArenaTrashed);
}

// Each row asks for the largest free block plus `extra` paragraphs.
TEST_F(DosTest, AllocationAtTheLargestFreeBlock) {
  const struct {
    int extra;
    bool fits;
    uint16_t largestAfter;  // what a request for everything reports afterwards
  } rows[] = {
      {-2, true, 1},  // the rest after the new block's control block
      {-1, true, 0},  // a control block of an empty block is all that is left
      {0, true, 0},   // the whole block, no control block split off
      {1, false, 0},  // refused: the reply names the largest block, which stays free
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "largest + " << r.extra);
    pc::Machine fresh{Config()};
    pc::ScopedMachine inFresh{fresh};
    const uint16_t largest = Call21(0x48, 0xFFFF).bx;
    const pc::Regs a = Call21(0x48, static_cast<uint16_t>(largest + r.extra));
    EXPECT_EQ(a.carry, !r.fits);
    if (r.fits) {
      EXPECT_EQ(Call21(0x48, 0xFFFF).bx, r.largestAfter);
    } else {
      EXPECT_EQ(a.ax, pc::kDosErrorInsufficientMemory);
      EXPECT_EQ(a.bx, largest);
      EXPECT_EQ(Call21(0x48, 0xFFFF).bx, largest);
    }
  }
}

pc::Regs Resize(uint16_t segment, uint16_t paragraphs) {
  pc::Regs r;
  r.SetAh(0x4A);
  r.es = segment;
  r.bx = paragraphs;
  pc::Intr(0x21, r);
  return r;
}

// A block of 10h paragraphs with a free gap of 20h (21h with its control block) behind it,
// or with an allocated block behind it, and a fence after both.
TEST_F(DosTest, AResizeThatDoesNotFitReportsTheLargestSize) {
  const struct {
    bool gapFree;
    uint16_t asked;
    bool fits;
    uint16_t largest;
  } rows[] = {
      {false, 0x10, true, 0},    {false, 0x11, false, 0x10}, {true, 0x31, true, 0},
      {true, 0x32, false, 0x31}, {true, 0x08, true, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << (r.gapFree ? "free gap, " : "no gap, ") << r.asked << " paragraphs");
    pc::Machine fresh{Config()};
    pc::ScopedMachine inFresh{fresh};
    const uint16_t a = Call21(0x48, 0x10).ax;
    const uint16_t gap = Call21(0x48, 0x20).ax;
    ASSERT_FALSE(Call21(0x48, 0x10).carry);
    if (r.gapFree) {
      ASSERT_FALSE(Call21(0x49, 0, gap).carry);
    }
    const pc::Regs resized = Resize(a, r.asked);
    EXPECT_EQ(resized.carry, !r.fits);
    if (!r.fits) {
      EXPECT_EQ(resized.ax, pc::kDosErrorInsufficientMemory);
      EXPECT_EQ(resized.bx, r.largest);
    }
  }
}

// Only the sanitizer build can see a guarded arena; elsewhere the guard does nothing.
TEST(DosGuardDeathTest, AGuardedArenaStopsAnAccessPastABlockOrIntoAFreedOne) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs AddressSanitizer";
#else
  pc::MachineConfig config;
  config.dos.guardArena = true;
  pc::Machine machine(config);
  pc::ScopedMachine use(machine);
  const pc::Regs a = Call21(0x48, 0x10);
  const pc::Regs b = Call21(0x48, 0x10);
  ASSERT_FALSE(a.carry);
  ASSERT_FALSE(b.carry);
  uint8_t* block = pc::Linear(a.ax, 0);
  std::memset(block, 0x55, 0x10 * 16);  // the whole block is the program's
  EXPECT_DEATH(block[0x10 * 16] = 1, "use-after-poison");
  EXPECT_DEATH(std::memset(block - 1, 0, 1), "use-after-poison");
  // Resizing and freeing keep the guard where the blocks now end.
  ASSERT_FALSE(Call21(0x49, 0, b.ax).carry);
  pc::Regs r;
  r.SetAh(0x4A);
  r.es = a.ax;
  r.bx = 0x20;
  pc::Intr(0x21, r);
  ASSERT_FALSE(r.carry);
  std::memset(block, 0x66, 0x20 * 16);
  EXPECT_DEATH(block[0x20 * 16] = 1, "use-after-poison");
  ASSERT_FALSE(Call21(0x49, 0, a.ax).carry);
  EXPECT_DEATH(block[0] = 1, "use-after-poison");
#endif
}

TEST_F(DosTest, ResizeGrowsIntoFreeSpaceAndShrinks) {
  const pc::Regs a = Call21(0x48, 0x10);
  pc::Regs r;
  r.SetAh(0x4A);
  r.es = a.ax;
  r.bx = 0x40;
  pc::Intr(0x21, r);
  EXPECT_FALSE(r.carry);
  const pc::Regs b = Call21(0x48, 0x10);
  EXPECT_EQ(b.ax, a.ax + 0x41);
}

TEST_F(DosTest, PspPointsAtTheEnvironmentInOrder) {
  const pc::Regs r = Call21(0x62);
  const uint8_t* psp = pc::Linear(r.bx, 0);
  const uint16_t envSeg = static_cast<uint16_t>(psp[0x2C] | psp[0x2D] << 8);
  const char* env = reinterpret_cast<const char*>(pc::Linear(envSeg, 0));
  EXPECT_STREQ(env, "PATH=C:\\DOS");
  env += std::strlen(env) + 1;
  EXPECT_STREQ(env, "BLASTER=A220 I7 D1 T6");
  env += std::strlen(env) + 1;
  EXPECT_EQ(*env, 0);
  EXPECT_EQ(env[1], 1);  // one string follows: the program's path
  EXPECT_STREQ(env + 3, "C:\\INTRO_A.EXE");
  EXPECT_EQ(psp[0x80], 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(psp + 0x81), 8), " hidden\r");
}

// The tail holds at most 126 characters, so that its closing CR is the PSP's last byte.
TEST(DosCommandTail, IsCutToTheLongestThatFits) {
  const struct {
    size_t word, kept;  // the one argument's length; the tail is a space and the word
  } rows[] = {{124, 125}, {125, 126}, {126, 126}, {200, 126}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "a word of " << r.word);
    pc::MachineConfig c;
    c.arguments = {std::string(r.word, 'w')};
    pc::Machine m(c);
    pc::ScopedMachine use(m);
    const uint8_t* psp = pc::Linear(c.dos.pspSegment, 0);
    EXPECT_EQ(psp[0x80], r.kept);
    EXPECT_EQ(psp[0x81], ' ');
    EXPECT_EQ(psp[0x80 + r.kept], 'w');
    EXPECT_EQ(psp[0x81 + r.kept], 0x0D);
    EXPECT_EQ(psp[0x100], 0);  // the program image behind the PSP is left alone
  }
}

// Hundredths of a second since midnight, as functions 2Ch and 2Dh give and take them.
uint32_t Hundredths(const pc::Regs& r) {
  return (((r.cx >> 8) * 60u + (r.cx & 0xFF)) * 60u + (r.dx >> 8)) * 100u + (r.dx & 0xFF);
}

pc::Regs SetTime(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t hundredths) {
  pc::Regs r;
  r.SetAh(0x2D);
  r.cx = static_cast<uint16_t>(hours << 8 | minutes);
  r.dx = static_cast<uint16_t>(seconds << 8 | hundredths);
  pc::Intr(0x21, r);
  return r;
}

// The time of day starts from the host's and runs with the BIOS tick, one every 65536
// timer clocks; what DOS gives is exact to within one tick (5.5 hundredths).
TEST(DosTime, StartsFromTheConfiguredTimeAndRunsWithTheTimer) {
  pc::MachineConfig config;
  config.defaultCard = false;
  config.timeOfDayMs = ((13 * 60 + 45) * 60 + 30) * 1000 + 250;
  pc::Machine machine(config);
  pc::ScopedMachine use(machine);
  const uint32_t start = Hundredths(Call21(0x2C));
  EXPECT_LE(start, 4953025u);
  EXPECT_GE(start, 4953025u - 6);
  pc::IdleUntil(pc::Now() + 600ull * pc::kPitHz);  // ten minutes
  const uint32_t later = Hundredths(Call21(0x2C));
  EXPECT_NEAR(static_cast<double>(later - start), 60000.0, 6.0);
}

TEST(DosTime, SetTimeIsReadBackAndRefusesImpossibleTimes) {
  pc::MachineConfig config;
  config.defaultCard = false;
  pc::Machine machine(config);
  pc::ScopedMachine use(machine);
  const std::tuple<uint8_t, uint8_t, uint8_t, uint8_t> valid[] = {
      {0, 0, 0, 0}, {23, 59, 59, 50}, {12, 0, 0, 50}, {7, 30, 15, 3}};
  for (const auto& [h, m, sec, hs] : valid) {
    SCOPED_TRACE(h);
    EXPECT_EQ(SetTime(h, m, sec, hs).al(), 0);
    const uint32_t set = ((h * 60u + m) * 60u + sec) * 100u + hs;
    EXPECT_NEAR(static_cast<double>(Hundredths(Call21(0x2C))), static_cast<double>(set), 6.0);
  }
  ASSERT_EQ(SetTime(10, 0, 0, 0).al(), 0);
  const uint32_t ten = Hundredths(Call21(0x2C));
  const std::tuple<uint8_t, uint8_t, uint8_t, uint8_t> invalid[] = {
      {24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 100}};
  for (const auto& [h, m, sec, hs] : invalid) {
    EXPECT_EQ(SetTime(h, m, sec, hs).al(), 0xFF);
    EXPECT_EQ(Hundredths(Call21(0x2C)), ten);
  }
}

TEST(DosEnvironment, EntriesThatDoNotFitAreLeftOut) {
  pc::MachineConfig c;
  c.environment = {std::string(40000, 'X'), "SHORT=1"};
  pc::Machine m(c);
  pc::ScopedMachine use(m);
  const char* env = reinterpret_cast<const char*>(pc::Linear(c.dos.environmentSegment, 0));
  EXPECT_STREQ(env, "SHORT=1");
}

TEST(RunTime, HeapGivesParagraphsUntilItIsFull) {
  pc::MachineConfig c;
  c.dos.heapParagraphs = 0x1000 * 2;  // 128 KiB: two frame buffers and a bit
  pc::Machine m(c);
  pc::ScopedMachine use(m);
  EXPECT_EQ(pc::MaxAvail(), 131072u);
  void* a = pc::GetMem(64000);
  void* b = pc::GetMem(64000);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 64000);
  EXPECT_EQ(pc::GetMem(64000), nullptr);
  EXPECT_EQ(pc::MaxAvail(), 131072u - 128000u);
}

// Requests of `bytes` each; the heap gives whole paragraphs.
TEST(RunTime, HeapRoundsEachBlockUpToAParagraph) {
  const struct {
    size_t bytes, taken;
  } rows[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {33, 48}, {64000, 64000}, {64001, 64016}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.bytes << " bytes");
    pc::Machine m{pc::MachineConfig{}};
    pc::ScopedMachine use(m);
    const size_t before = pc::MaxAvail();
    auto* a = static_cast<uint8_t*>(pc::GetMem(r.bytes));
    auto* b = static_cast<uint8_t*>(pc::GetMem(1));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<size_t>(b - a), r.taken);
    EXPECT_EQ(before - pc::MaxAvail(), r.taken + 16);
  }
}

TEST(RunTime, HeapGivesItsLastBytesAndNotOneMore) {
  pc::MachineConfig c;
  c.dos.heapParagraphs = 0x100;  // 4096 bytes
  pc::Machine m(c);
  pc::ScopedMachine use(m);
  EXPECT_EQ(pc::GetMem(4097), nullptr);
  EXPECT_NE(pc::GetMem(4000), nullptr);
  EXPECT_EQ(pc::MaxAvail(), 96u);
  EXPECT_EQ(pc::GetMem(97), nullptr);
  EXPECT_NE(pc::GetMem(96), nullptr);
  EXPECT_EQ(pc::MaxAvail(), 0u);
  EXPECT_EQ(pc::GetMem(1), nullptr);
}

// The run time's generator: state = state * 134775813 + 1 (mod 2^32), Random(n) the high
// 32 bits of state * n. The values were worked out from that rule outside this code.
TEST(RunTime, RandomGivesTheGeneratorsFixedSequence) {
  const struct {
    uint32_t seed;
    std::vector<uint32_t> ranges, values;
  } rows[] = {
      {0, {100, 100, 100, 100, 100, 100, 100, 100}, {0, 3, 86, 20, 27, 67, 31, 16}},
      {12345, {320, 200, 256, 0, 65536, 1}, {123, 57, 20, 0, 41528, 0}},
      {0, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0, 134775813, 3698175006}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "seed " << r.seed);
    pc::MachineConfig c;
    c.seed = r.seed;
    pc::Machine m(c);
    pc::ScopedMachine use(m);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<uint32_t> got;
      for (uint32_t n : r.ranges) got.push_back(pc::Random(n));
      EXPECT_EQ(got, r.values) << "pass " << pass;
      pc::Randomize();  // starts the sequence again from the seed
    }
  }
}

}  // namespace

namespace {

// A machine with less conventional memory: the heap keeps its 256 KiB while there is room
// above the program and shrinks to what is left when there is not; DOS's arena then has
// nothing to give, and the PSP tells the smaller top.
TEST(RunTime, ConventionalMemoryOfTheSizeAsked) {
  struct Case {
    uint32_t kilobytes;
    size_t heap;
    bool arenaHasRoom;
  };
  // The heap starts at 1870h:0000 (100096 bytes) and DOS's control block takes 16 bytes.
  const Case cases[] = {
      {640, 262144, true},
      {354, 262144, true},  // 354 KiB leave 240 bytes for DOS to give out
      {353, 353 * 1024 - 100096 - 16, false},
      {98, 98 * 1024 - 100096 - 16, false},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config;
    config.dos = pc::LayoutWithMemory(c.kilobytes);
    pc::Machine m(config);
    pc::ScopedMachine use(m);
    EXPECT_EQ(pc::MaxAvail(), c.heap) << c.kilobytes;
    const uint8_t* psp = pc::Linear(config.dos.pspSegment, 0);
    EXPECT_EQ(psp[2] | psp[3] << 8, c.kilobytes * 64) << c.kilobytes;
    const pc::Regs r = Call21(0x48, 1);
    EXPECT_EQ(r.carry, !c.arenaHasRoom) << c.kilobytes;
    if (r.carry) {
      EXPECT_EQ(r.ax, pc::kDosErrorInsufficientMemory);
    }
  }
}

// Work that takes virtual time shows every refresh that passes in it.
TEST(Processor, BusyWorkLetsTheDisplayRefresh) {
  pc::Machine m(pc::MachineConfig{});
  pc::ScopedMachine use(m);
  std::vector<uint64_t> frames;
  m.vga.onRetrace = [&](uint64_t f) { frames.push_back(f); };
  const uint64_t start = pc::Now();
  pc::Busy(5 * pc::kPitHz / pc::kRefreshHz + 10);
  EXPECT_GE(pc::Now(), start + 5 * pc::kPitHz / pc::kRefreshHz + 10);
  EXPECT_EQ(frames, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

}  // namespace
