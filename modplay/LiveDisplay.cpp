#include "LiveDisplay.h"

#include "Display.h"

namespace modplay {

void LiveDisplay::BackToTop() {
  std::fputc('\r', out_);
  if (ansi_ && shownLines_ > 1) std::fprintf(out_, "\x1b[%dA", shownLines_ - 1);
}

void LiveDisplay::Show(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  BackToTop();
  if (!ansi_) {
    const std::string& line = lines.front();
    std::fputs(line.c_str(), out_);
    const size_t length = static_cast<size_t>(ShownWidth(line));
    // Blanks over what is left of a longer line before.
    if (length < shownLength_) std::fprintf(out_, "%*s", static_cast<int>(shownLength_ - length), "");
    shownLength_ = length;
    shownLines_ = 1;
    std::fflush(out_);
    return;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    std::fputs(lines[i].c_str(), out_);
    std::fputs("\x1b[K", out_);
    if (i + 1 < lines.size()) std::fputc('\n', out_);
  }
  if (static_cast<int>(lines.size()) < shownLines_) std::fputs("\x1b[J", out_);
  shownLines_ = static_cast<int>(lines.size());
  std::fflush(out_);
}

void LiveDisplay::Restart() {
  shownLines_ = 0;
  shownLength_ = 0;
}

void LiveDisplay::Finish(const std::string& summary) {
  if (shownLines_ == 0) return;
  if (ansi_) {
    BackToTop();
    std::fputs(summary.c_str(), out_);
    std::fputs("\x1b[K\x1b[J\n", out_);
  } else {
    Show({summary});
    std::fputc('\n', out_);
  }
  shownLines_ = 0;
  shownLength_ = 0;
  std::fflush(out_);
}

}  // namespace modplay
