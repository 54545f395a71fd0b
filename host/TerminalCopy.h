#pragma once
// The terminal's copy of the text screen: the program's standard output as it comes, and
// at the end the screen it left, without writing again the lines that are already there.
// On a terminal that can take lines back, a mode switch clears the lines the program wrote
// before it, as the switch clears a PC's screen.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/Vga.h"

namespace host {

struct TextState {
  const uint8_t* cells = nullptr;  // 80x25 (character, attribute) pairs
  int cursorRow = 0, cursorColumn = 0;
  uint32_t modeSets = 0;
  bool textMode = true;
};

TextState TextStateOf(const pc::Vga& vga);

class TerminalCopy {
public:
  // `erase`: the output is a terminal where the cursor can move up and clear what is below
  // it, `columns` wide. `colour`: the text screen with ANSI colours.
  TerminalCopy(bool erase, int columns, bool colour) : erase_(erase), columns_(columns), colour_(colour) {}

  // What to write for `text` of standard output, with `screen` as the program's write
  // left it.
  std::string Output(std::string_view text, const TextState& screen);
  // What to write now for the screen as it is: the lines to take back after a mode switch.
  std::string Refresh(const TextState& screen);
  // What to write when the program has ended: the part of the text screen that is not on
  // the terminal yet (nothing when it ended in graphics mode).
  std::string AtEnd(const TextState& screen);
  // Something else was written to the terminal: its lines are no longer ours to take back.
  void Interrupted() { mayErase_ = false; }

private:
  // The terminal lines that rows `from` up to the last written one take.
  int LinesFrom(int from) const;

  bool erase_;
  int columns_;
  bool colour_;
  bool written_ = false;  // standard output since the last mode switch
  bool mayErase_ = true;
  uint32_t modeSets_ = 0;
  std::vector<uint8_t> cells_;  // the screen after the last write
  int row_ = 0, column_ = 0;    // the cursor after the last write
};

}  // namespace host
