#pragma once
// Draws the player's lines on a terminal in place, over the ones drawn before.
#include <cstdio>
#include <string>
#include <vector>

namespace modplay {

class LiveDisplay {
public:
  // `ansi`: the terminal takes cursor movement; without it only one line is redrawn, by
  // going back to its start.
  LiveDisplay(std::FILE* out, bool ansi) : out_(out), ansi_(ansi) {}
  ~LiveDisplay() { Finish(""); }
  LiveDisplay(const LiveDisplay&) = delete;
  LiveDisplay& operator=(const LiveDisplay&) = delete;

  bool Ansi() const { return ansi_; }
  void Show(const std::vector<std::string>& lines);
  // Forgets what it showed: the next Show draws from the line the cursor is on, as after
  // a stop, when the shell has written below the display.
  void Restart();
  // Puts `summary` in place of what is shown and goes below it; nothing when nothing is
  // shown.
  void Finish(const std::string& summary);

private:
  void BackToTop();

  std::FILE* out_;
  bool ansi_;
  int shownLines_ = 0;
  size_t shownLength_ = 0;  // of the one line, without cursor movement
};

}  // namespace modplay
