#include <gtest/gtest.h>

#include <vector>

#include "pc/Bios.h"
#include "pc/Interrupts.h"
#include "pc/Machine.h"
#include "pc/Pc.h"
#include "pc/Runtime.h"

namespace {

class DevicesTest : public ::testing::Test {
protected:
  pc::Machine machine{pc::MachineConfig{}};
  // Must stay below machine: members are built in order and destroyed in reverse, so the scope
  // ends before the machine it refers to.
  pc::ScopedMachine use{machine};
};

TEST_F(DevicesTest, DacKeepsSixBitsAndAutoIncrements) {
  pc::Out8(0x3C8, 10);
  // Only the low six bits count: 64 becomes 0, 72 becomes 8 and 63 stays whole. Six values fill
  // entry 10 and then entry 11.
  for (int v : {64, 72, 63, 1, 2, 3}) pc::Out8(0x3C9, static_cast<uint8_t>(v));
  EXPECT_EQ(machine.vga.Dac()[10].red, 0);
  EXPECT_EQ(machine.vga.Dac()[10].green, 8);
  EXPECT_EQ(machine.vga.Dac()[10].blue, 63);
  EXPECT_EQ(machine.vga.Dac()[11].blue, 3);
  pc::Out8(0x3C7, 11);
  EXPECT_EQ(pc::In8(0x3C9), 1);
  EXPECT_EQ(pc::In8(0x3C9), 2);
}

// Reads run on from entry to entry, three components each, and wrap from 255 to 0; a new
// read index starts again at red.
TEST_F(DevicesTest, DacReadIndexMovesOnOverSeveralEntries) {
  const struct {
    uint8_t first;
    int reads;
    std::vector<int> values;
  } rows[] = {
      {20, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {21, 4, {4, 5, 6, 7}},
      {255, 6, {10, 11, 12, 13, 14, 15}},
  };
  pc::Out8(0x3C8, 20);
  for (int v = 1; v <= 9; ++v) pc::Out8(0x3C9, static_cast<uint8_t>(v));
  pc::Out8(0x3C8, 255);
  // Entry 255 takes 10 to 12, and 13 to 15 land in entry 0.
  for (int v = 10; v <= 15; ++v) pc::Out8(0x3C9, static_cast<uint8_t>(v));
  EXPECT_EQ(machine.vga.Dac()[0].red, 13);  // the write index wrapped as well
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "from entry " << int{r.first});
    pc::Out8(0x3C7, r.first);
    std::vector<int> got;
    for (int i = 0; i < r.reads; ++i) got.push_back(pc::In8(0x3C9));
    EXPECT_EQ(got, r.values);
  }
}

TEST_F(DevicesTest, RetraceComesOncePerFrameAtSeventyHertz) {
  std::vector<uint64_t> frames;
  machine.vga.onRetrace = [&](uint64_t f) { frames.push_back(f); };
  // Waiting for bit 3 to clear and then to set returns at the start of a retrace, never partway
  // through one, so two waits are a whole frame apart.
  auto waitRetrace = [] {
    while (pc::In8(0x3DA) & 8) {}
    while (!(pc::In8(0x3DA) & 8)) {}
  };
  // At power-on the first frame's retrace is running; the wait lets it end first.
  ASSERT_TRUE(pc::In8(0x3DA) & 8);
  waitRetrace();
  const uint64_t t1 = machine.clock.Now();
  waitRetrace();
  const uint64_t t2 = machine.clock.Now();
  EXPECT_EQ(frames, (std::vector<uint64_t>{1, 2}));
  EXPECT_NEAR(static_cast<double>(t2 - t1), pc::kPitHz / 70.0, 2.0);
}

TEST_F(DevicesTest, ModeSetsClearTheirMemoryAndHomeTheCursor) {
  pc::Regs r;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
  EXPECT_EQ(machine.vga.Mode(), 0x13);
  // Leaves a mark so that setting the same mode again has something to clear.
  pc::Linear(0xA000, 0)[5] = 7;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
  EXPECT_EQ(pc::Linear(0xA000, 0)[5], 0);
  r.ax = 0x0003;
  pc::Intr(0x10, r);
  EXPECT_EQ(machine.vga.Mode(), 0x03);
  EXPECT_EQ(machine.vga.Text()[0], ' ');
  EXPECT_EQ(machine.vga.Text()[1], 0x07);
  pc::Write("ab\ncd");
  EXPECT_EQ(machine.vga.Text()[2], 'b');
  // A row is 80 cells of two bytes, character then attribute, so byte 160 is row 1, column 0.
  EXPECT_EQ(machine.vga.Text()[160], 'c');
  EXPECT_EQ(machine.vga.CursorRow(), 1);
  EXPECT_EQ(machine.vga.CursorColumn(), 2);
}

// Function 09h writes CX cells from the cursor and stops at the screen's last cell;
// function 02h takes a cursor only inside the screen.
TEST_F(DevicesTest, Int10StopsAtTheScreensLastCell) {
  constexpr int kLastCell = 80 * 25 - 1;
  const struct {
    uint8_t row, column;
    uint16_t count;
    int firstCell, cells;  // written cells
  } rows[] = {
      {24, 79, 1, kLastCell, 1},
      {24, 79, 5, kLastCell, 1},
      {24, 77, 3, kLastCell - 2, 3},
      {24, 76, 3, kLastCell - 3, 3},
      {25, 0, 1, 0, 1},  // refused: the cursor stays home
      {0, 80, 1, 0, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << int{r.row} << " column " << int{r.column} << " count " << r.count);
    pc::Regs mode;
    mode.ax = 0x0003;
    pc::Intr(0x10, mode);
    // Byte 4000, the first one behind the visible screen; the two marks show any write that runs
    // past the last cell.
    uint8_t* after = pc::Linear(0xB800, 2 * (kLastCell + 1));
    after[0] = 0x5A;
    after[1] = 0x5B;
    pc::Regs cursor;
    cursor.SetAh(0x02);
    cursor.SetDh(r.row);
    cursor.SetDl(r.column);
    pc::Intr(0x10, cursor);
    pc::Regs write;
    write.SetAh(0x09);
    write.SetAl('#');
    write.bx = 0x1E;
    write.cx = r.count;
    pc::Intr(0x10, write);
    const uint8_t* text = machine.vga.Text();
    for (int cell = 0; cell <= kLastCell; ++cell) {
      // For row 24, column 76, count 3, cells 1996 to 1998 are written and 1999 must still be
      // blank.
      const bool written = cell >= r.firstCell && cell < r.firstCell + r.cells;
      ASSERT_EQ(text[2 * cell], written ? '#' : ' ') << "cell " << cell;
      ASSERT_EQ(text[2 * cell + 1], written ? 0x1E : 0x07) << "cell " << cell;
    }
    EXPECT_EQ(after[0], 0x5A);
    EXPECT_EQ(after[1], 0x5B);
  }
}

TEST_F(DevicesTest, TeletypeAtTheLastCellScrollsTheScreen) {
  machine.vga.SetCursor(24, 79);
  pc::Write("x");
  EXPECT_EQ(machine.vga.CursorRow(), 24);
  EXPECT_EQ(machine.vga.CursorColumn(), 0);
  // The x was written on row 24 and moved up with the scroll.
  EXPECT_EQ(machine.vga.Text()[2 * (23 * 80 + 79)], 'x');
  EXPECT_EQ(machine.vga.Text()[2 * (24 * 80 + 79)], ' ');
}

TEST_F(DevicesTest, TextScrollsAtTheBottom) {
  for (int i = 0; i < 30; ++i) pc::WriteLn(std::to_string(i));
  EXPECT_EQ(machine.vga.CursorRow(), 24);
  EXPECT_EQ(machine.vga.Text()[0], '6');  // lines 0..5 scrolled away
}

TEST_F(DevicesTest, KeyboardPortShowsTheLastEventOnly) {
  EXPECT_EQ(pc::In8(0x60), 0);
  machine.keyboard.HostKey(0x01, true, 27);
  EXPECT_EQ(pc::In8(0x60), 0x01);
  EXPECT_EQ(pc::In8(0x60), 0x01);  // held: still the make code
  machine.keyboard.HostKey(0x01, false, 0);
  // A release shows the scan code with bit 7 set: 01h becomes 81h.
  EXPECT_EQ(pc::In8(0x60), 0x81);
  machine.keyboard.HostKey(0x1E, true, 'a');
  pc::Out8(0x60, 0);
  EXPECT_EQ(pc::In8(0x60), 0);
  // Key presses wait in the buffer for whatever reads it next.
  ASSERT_TRUE(pc::KeyPressed());
  // Scan code in the high byte, character in the low one: 27 is 1Bh.
  EXPECT_EQ(pc::ReadKey(), 0x011B);
  EXPECT_EQ(pc::ReadKey(), 0x1E61);
  EXPECT_FALSE(pc::KeyPressed());
  // Shift shows on the port but is no key to read.
  machine.keyboard.HostKey(0x2A, true, 0);
  EXPECT_EQ(pc::In8(0x60), 0x2A);
  EXPECT_FALSE(pc::KeyPressed());
}

// The BIOS buffer holds 15 keys; a press that finds it full is lost, the ones before stay.
TEST_F(DevicesTest, KeyBufferHoldsFifteenKeysAndDropsTheRest) {
  const struct { int pressed, kept; } rows[] = {{14, 14}, {15, 15}, {16, 15}, {20, 15}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.pressed << " keys");
    // A different character for each press shows which keys were kept and in what order.
    for (int i = 0; i < r.pressed; ++i) machine.keyboard.HostKey(0x1E, true, static_cast<uint8_t>('a' + i));
    std::vector<uint16_t> read;
    while (pc::KeyPressed()) read.push_back(pc::ReadKey());
    std::vector<uint16_t> expected;
    for (int i = 0; i < r.kept; ++i) expected.push_back(static_cast<uint16_t>(0x1E00 | ('a' + i)));
    EXPECT_EQ(read, expected);
  }
}

TEST_F(DevicesTest, ReadKeyWaitsThroughFramesForTheHostsKey) {
  int frames = 0;
  machine.vga.onRetrace = [&](uint64_t) {
    // The key comes from inside the retrace callback, so ReadKey must let frames pass while it
    // waits or it would never return.
    if (++frames == 3) machine.keyboard.HostKey(0x39, true, ' ');
  };
  EXPECT_EQ(pc::ReadKey(), 0x3920);
  EXPECT_EQ(frames, 3);
}

// At namespace scope because CountCall is installed as a plain function and cannot capture a
// local.
int calls = 0;
void CountCall() { ++calls; }

TEST_F(DevicesTest, VectorsPointAtRoutinesAndAreSavedAndRestored) {
  calls = 0;
  pc::Regs r;
  // AH 35h asks for the vector in AL, here 8, and the answer comes in ES:BX; 25h below sets it
  // from DS:DX.
  r.ax = 0x3508;
  pc::Intr(0x21, r);
  const pc::FarPointer old{r.es, r.bx};
  EXPECT_EQ(old, pc::kBiosTimerHandler);
  const pc::FarPointer mine = pc::AddressOf(&CountCall);
  r.ax = 0x2508;
  r.ds = mine.segment;
  r.dx = mine.offset;
  pc::Intr(0x21, r);
  pc::CallVector(8);
  EXPECT_EQ(calls, 1);
  r.ax = 0x2508;
  r.ds = old.segment;
  r.dx = old.offset;
  pc::Intr(0x21, r);
  pc::CallVector(8);
  // Still 1: the restored vector no longer reaches CountCall.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pc::AddressOf(&CountCall), mine);
}

TEST_F(DevicesTest, OpenBusReadsAllOnes) { EXPECT_EQ(pc::In8(0x2F0), 0xFF); }

std::vector<uint64_t> timerCalls;  // the clock at each
void CountTimerCall() {
  timerCalls.push_back(pc::Now());
  pc::Out8(0x20, 0x20);
}

// Waits for the retrace's end and then its start with the timer interrupting every 29
// clocks: the polls in one call take the same reads, at the same clocks, with the same
// interrupts between them, as loops of reads do.
TEST(PortPolling, TakesTheSameReadsAsALoop) {
  struct Result {
    uint64_t clock;
    std::vector<uint64_t> calls;
    uint8_t value;
    bool operator==(const Result&) const = default;
  };
  const auto wait = [](bool inOneCall) {
    pc::Machine machine{pc::MachineConfig{}};
    pc::ScopedMachine use{machine};
    timerCalls.clear();
    machine.SetVector(pc::VectorOfLine(0), pc::AddressOf(CountTimerCall));
    pc::Out8(0x43, 0x36);
    pc::Out8(0x40, 29);
    pc::Out8(0x40, 0);
    uint8_t value = 0;
    for (int frame = 0; frame < 3; ++frame) {
      if (inOneCall) {
        pc::In8Until(0x3DA, 0x08, 0);
        value = pc::In8Until(0x3DA, 0x08, 0x08);
      } else {
        while ((pc::In8(0x3DA) & 0x08) != 0) {}
        while (((value = pc::In8(0x3DA)) & 0x08) == 0) {}
      }
    }
    return Result{machine.clock.Now(), timerCalls, value};
  };
  const Result loop = wait(false);
  EXPECT_GT(loop.calls.size(), 1000u);  // three frames of 17045 clocks
  EXPECT_EQ(loop.value, 0x09);
  EXPECT_TRUE(wait(true) == loop);
}

}  // namespace
