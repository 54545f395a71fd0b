#pragma once
// The one thing a program's main() calls: the host parses its options, builds the virtual
// PC, opens the window (or runs headless), runs the program's main sequence on the main
// thread and returns its exit code. This header names no SDL or OS type.
#include <cstdint>
#include <functional>
#include <string_view>

namespace host {

struct Program {
  const char* name;     // "intro_a"
  const char* summary;  // one line for --help
  // The set-1 make code of the key that ends the show (what --frames and closing the
  // window press); 0 means any key, for which the host presses Space.
  uint8_t endKey;
  // The program's main sequence; its result is the exit code.
  int (*main)();
  // How many of the first key presses a prompt takes before the show, which therefore do
  // not end it.
  uint8_t promptKeys = 0;
};

int Run(int argc, char** argv, const Program& program);

// Where Run writes the terminal's text; the plain Run uses the process's standard output
// and error, with colour when standard output is a terminal and NO_COLOR is not set.
struct Console {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  bool colour = false;    // ANSI colours for the text screen at exit
  bool progress = false;  // `err` is a terminal, where a line can be redrawn in place
  // `out` is a terminal where lines already written can be taken back, this many columns
  // wide.
  bool erase = false;
  int columns = 80;
};

int Run(int argc, char** argv, const Program& program, const Console& console);

}  // namespace host
