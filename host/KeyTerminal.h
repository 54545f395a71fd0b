#pragma once
// Keys from a terminal as they are pressed, without Enter and without echo, for a run
// that is steered while it plays. The terminal is given back as it was when this ends,
// when a signal ends the process (at the second stop signal where StopSignals has taken
// them over), and while the process is stopped with Ctrl+Z.
#include <string>

namespace host {

class KeyTerminal {
public:
  // Takes keys from `fd` when it is a terminal and this process is in its foreground;
  // else does nothing and Active() is false.
  explicit KeyTerminal(int fd);
  ~KeyTerminal();
  KeyTerminal(const KeyTerminal&) = delete;
  KeyTerminal& operator=(const KeyTerminal&) = delete;

  bool Active() const { return active_; }
  // How often the process went on after being stopped (Ctrl+Z and fg, SIGSTOP and
  // SIGCONT) while a KeyTerminal was active: a display drawn in place has to start afresh.
  static unsigned Continues();
  // The bytes typed since the last call, without waiting; empty when none.
  std::string Read();

private:
  int fd_;
  bool active_ = false;
};

// True when `fd` is a terminal.
bool IsTerminal(int fd);
// The columns of the terminal on `fd`, 80 when it does not say.
int TerminalColumns(int fd);

}  // namespace host
