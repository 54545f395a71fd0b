// A run that hangs ends at once with exit code 3 and a line saying where it waits, however
// it hangs: no frames while virtual time runs, an interrupt that leaves the program no
// time, or a loop in which no time passes at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Run.h"
#include "pc/Interrupts.h"
#include "pc/Pc.h"
#include "pc/Regs.h"

namespace host {
namespace {

std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// A DSP status port that never says ready: the PC has no card (--card speaker).
int PortWaitMain() {
  while (pc::In8(0x22E) & 0x80) {}
  return 0;
}

// Shows frames for a second, then waits on the port: the watch counts from the last frame.
int FramesThenPortWaitMain() {
  for (int i = 0; i < 70; ++i) {
    while (pc::In8(0x3DA) & 0x08) {}
    while (!(pc::In8(0x3DA) & 0x08)) {}
  }
  return PortWaitMain();
}

void SlowHandler() {
  pc::In8(0x61);
  pc::In8(0x61);
  pc::Out8(0x20, 0x20);
}

// The timer at a count of 2 with a handler that takes longer than that: the request is
// back before the handler returns, so the program never runs again.
int StormMain() {
  pc::Regs r;
  r.ax = 0x2508;
  const pc::FarPointer handler = pc::AddressOf(&SlowHandler);
  r.ds = handler.segment;
  r.dx = handler.offset;
  pc::Intr(0x21, r);
  pc::Out8(0x43, 0x34);
  pc::Out8(0x40, 2);
  pc::Out8(0x40, 0);
  pc::Out8(0x21, 0xFE);
  for (;;) pc::In8(0x60);
}

// Waits for the DOS time of day to change, which it does only as virtual time passes.
int StillTimeMain() {
  pc::Regs r;
  r.ax = 0x2C00;
  pc::Intr(0x21, r);
  const uint16_t first = r.dx;
  do {
    r.ax = 0x2C00;
    pc::Intr(0x21, r);
  } while (r.dx == first);
  return 0;
}

TEST(HangDeathTest, AHangEndsTheRunAtOnceSayingWhereItWaits) {
  struct Case {
    int (*main)();
    const char* message;
  };
  const Case cases[] = {
      {&PortWaitMain,
       "^tiny: no frame shown for 60 s of virtual time; the program waits reading port 22Eh; stopped\n$"},
      {&FramesThenPortWaitMain,
       "^tiny: no frame shown for 60 s of virtual time; the program waits reading port 22Eh; stopped\n$"},
      {&StormMain,
       "^tiny: interrupt vector 08h was taken 1000000 times in a row with no time for the program between them; "
       "stopped\n$"},
      {&StillTimeMain,
       "^tiny: virtual time stands still: interrupt 21h was called 1000000 times without a moment passing; "
       "stopped\n$"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"tiny", "--headless", "--frames", "100", "--card", "speaker"};
    EXPECT_EXIT(host::Run(6, Argv(args).data(), {"tiny", "", 0x01, c.main}), ::testing::ExitedWithCode(3), c.message);
  }
}

}  // namespace
}  // namespace host
