#include "host/TerminalCopy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::TerminalCopy;
using host::TextState;

// A text screen and the machine's mode count, written to as the BIOS teletype and a
// program painting cells would.
struct Screen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(2 * 80 * 25);
  int row = 0, column = 0;
  uint32_t modeSets = 1;
  bool text = true;
  Screen() { Clear(); }
  void Clear() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
    row = column = 0;
  }
  void SetMode(bool textMode) {
    Clear();
    text = textMode;
    ++modeSets;
  }
  // Teletype output, as the program's standard output reaches the screen.
  void Teletype(std::string_view s) {
    for (char c : s) {
      if (c == '\n') {
        ++row;
        column = 0;
      } else {
        cells[static_cast<size_t>(2 * (row * 80 + column++))] = static_cast<uint8_t>(c);
      }
    }
  }
  void Paint(int r, int c, std::string_view s) {
    for (char ch : s) cells[static_cast<size_t>(2 * (r * 80 + c++))] = static_cast<uint8_t>(ch);
  }
  TextState State() const { return {cells.data(), row, column, modeSets, text}; }
};

// Writes `s` as the program's standard output and returns what went to the terminal.
std::string Write(TerminalCopy& copy, Screen& screen, std::string_view s) {
  screen.Teletype(s);
  return copy.Output(s, screen.State());
}

TEST(TerminalCopy, LinesTheScreenStillHoldsAsWrittenAreNotWrittenAgain) {
  for (bool erase : {false, true}) {
    SCOPED_TRACE(erase);
    // Only the written lines on the screen: nothing more at the end.
    TerminalCopy copy(erase, 80, false);
    Screen s;
    EXPECT_EQ(Write(copy, s, "Low Memory 40688\n"), "Low Memory 40688\n");
    EXPECT_EQ(copy.Refresh(s.State()), "");
    EXPECT_EQ(copy.AtEnd(s.State()), "");

    // Rows painted below them follow them.
    TerminalCopy below(erase, 80, false);
    Screen t;
    Write(below, t, "one\n");
    t.Paint(3, 2, "four");
    t.row = 4;
    EXPECT_EQ(below.AtEnd(t.State()), "\n\n  four\n");

    // A line left open is ended.
    TerminalCopy open(erase, 80, false);
    Screen u;
    Write(open, u, "no break");
    EXPECT_EQ(open.AtEnd(u.State()), "\n");
  }
}

TEST(TerminalCopy, AModeSwitchClearsWhatWasWrittenWhereTheTerminalCanTakeItBack) {
  struct Case {
    bool erase;
    int columns;
    const char* taken;  // written when the mode switch is seen
  };
  const Case cases[] = {
      {false, 80, ""},
      {true, 80, "\r\x1b[2A\x1b[J"},
      // 30 characters take 3 lines of a 12-column terminal.
      {true, 12, "\r\x1b[4A\x1b[J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    TerminalCopy copy(c.erase, c.columns, false);
    Screen s;
    EXPECT_EQ(Write(copy, s, "\nPress any key to begin........\n"), "\nPress any key to begin........\n");
    s.SetMode(false);
    EXPECT_EQ(copy.Refresh(s.State()), c.taken);
    EXPECT_EQ(copy.Refresh(s.State()), "");  // once
    s.SetMode(true);
    s.Paint(0, 0, "closing");
    EXPECT_EQ(copy.AtEnd(s.State()), "closing\n");
  }
  // Seen only at the end, the switch still takes the lines back first.
  TerminalCopy late(true, 80, false);
  Screen s;
  Write(late, s, "prompt\n");
  s.SetMode(false);
  s.SetMode(true);
  s.Paint(0, 0, "closing");
  EXPECT_EQ(late.AtEnd(s.State()), "\r\x1b[1A\x1b[Jclosing\n");
}

TEST(TerminalCopy, ARowChangedSinceItWasWrittenIsWrittenAgainFromThere) {
  struct Case {
    bool erase, interrupted;
    const char* atEnd;
  };
  const Case cases[] = {
      {false, false, "TWO\nthree\n"},
      {true, false, "\r\x1b[2A\x1b[JTWO\nthree\n"},
      // Another line came between: the terminal's lines are not ours to take back.
      {true, true, "TWO\nthree\n"},
  };
  for (const Case& c : cases) {
    TerminalCopy copy(c.erase, 80, false);
    Screen s;
    Write(copy, s, "one\ntwo\nthree\n");
    if (c.interrupted) copy.Interrupted();
    s.Paint(1, 0, "TWO");
    EXPECT_EQ(copy.AtEnd(s.State()), c.atEnd) << c.erase << c.interrupted;
  }
}

TEST(TerminalCopy, ARunEndingInGraphicsModeLeavesNoScreenAndTextFromThereIsNotTakenBack) {
  TerminalCopy copy(true, 80, false);
  Screen s;
  s.SetMode(false);
  EXPECT_EQ(Write(copy, s, "42\n"), "42\n");
  s.SetMode(true);
  EXPECT_EQ(copy.Refresh(s.State()), "");
  s.SetMode(false);
  EXPECT_EQ(copy.AtEnd(s.State()), "");
}

}  // namespace
