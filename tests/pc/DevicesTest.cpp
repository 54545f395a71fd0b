#include <gtest/gtest.h>

#include <vector>

#include "pc/Interrupts.h"
#include "pc/Machine.h"
#include "pc/Pc.h"
#include "pc/Runtime.h"

namespace {

class DevicesTest : public ::testing::Test {
protected:
  pc::Machine machine{pc::MachineConfig{}};
  pc::ScopedMachine use{machine};
};

TEST_F(DevicesTest, DacKeepsSixBitsAndAutoIncrements) {
  pc::Out8(0x3C8, 10);
  for (int v : {64, 72, 63, 1, 2, 3}) pc::Out8(0x3C9, static_cast<uint8_t>(v));
  EXPECT_EQ(machine.vga.Dac()[10].red, 0);
  EXPECT_EQ(machine.vga.Dac()[10].green, 8);
  EXPECT_EQ(machine.vga.Dac()[10].blue, 63);
  EXPECT_EQ(machine.vga.Dac()[11].blue, 3);
  pc::Out8(0x3C7, 11);
  EXPECT_EQ(pc::In8(0x3C9), 1);
  EXPECT_EQ(pc::In8(0x3C9), 2);
}

TEST_F(DevicesTest, RetraceComesOncePerFrameAtSeventyHertz) {
  std::vector<uint64_t> frames;
  machine.vga.onRetrace = [&](uint64_t f) { frames.push_back(f); };
  auto waitRetrace = [] {
    while (pc::In8(0x3DA) & 8) {
    }
    while (!(pc::In8(0x3DA) & 8)) {
    }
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
  EXPECT_EQ(machine.vga.Text()[160], 'c');
  EXPECT_EQ(machine.vga.CursorRow(), 1);
  EXPECT_EQ(machine.vga.CursorColumn(), 2);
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
  EXPECT_EQ(pc::In8(0x60), 0x81);
  machine.keyboard.HostKey(0x1E, true, 'a');
  pc::Out8(0x60, 0);
  EXPECT_EQ(pc::In8(0x60), 0);
  // Key presses wait in the buffer for whatever reads it next.
  ASSERT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 0x011B);
  EXPECT_EQ(pc::ReadKey(), 0x1E61);
  EXPECT_FALSE(pc::KeyPressed());
  // Shift shows on the port but is no key to read.
  machine.keyboard.HostKey(0x2A, true, 0);
  EXPECT_EQ(pc::In8(0x60), 0x2A);
  EXPECT_FALSE(pc::KeyPressed());
}

TEST_F(DevicesTest, ReadKeyWaitsThroughFramesForTheHostsKey) {
  int frames = 0;
  machine.vga.onRetrace = [&](uint64_t) {
    if (++frames == 3) machine.keyboard.HostKey(0x39, true, ' ');
  };
  EXPECT_EQ(pc::ReadKey(), 0x3920);
  EXPECT_EQ(frames, 3);
}

void CountCall();
int calls = 0;
void CountCall() { ++calls; }

TEST_F(DevicesTest, VectorsPointAtRoutinesAndAreSavedAndRestored) {
  pc::Regs r;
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
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pc::AddressOf(&CountCall), mine);
}

TEST_F(DevicesTest, OpenBusReadsAllOnes) { EXPECT_EQ(pc::In8(0x2F0), 0xFF); }

}  // namespace
