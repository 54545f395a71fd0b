#include "TerminalCopy.h"

#include <cstring>

#include "TextScreen.h"

namespace host {
namespace {

constexpr size_t kRowBytes = 2 * pc::kTextColumns;
constexpr size_t kScreenBytes = kRowBytes * pc::kTextRows;

// The characters of a row up to its last that is not blank.
int RowLength(const uint8_t* row) {
  int end = pc::kTextColumns;
  while (end > 0 && (row[2 * (end - 1)] == ' ' || row[2 * (end - 1)] == 0 || row[2 * (end - 1)] == 0xFF)) --end;
  return end;
}

std::string Up(int lines) {
  std::string s = "\r";
  if (lines > 0) s += "\x1b[" + std::to_string(lines) + "A";
  return s + "\x1b[J";
}

// The screen's rows go down to the cursor's when text stands before it there; a cursor at
// the start of a row is where the terminal's next line starts anyway.
int LastCursorRow(const TextState& screen) { return screen.cursorColumn > 0 ? screen.cursorRow : screen.cursorRow - 1; }

}  // namespace

TextState TextStateOf(const pc::Vga& vga) {
  return {vga.Text(), vga.CursorRow(), vga.CursorColumn(), vga.ModeSets(), vga.Mode() == 0x03};
}

int TerminalCopy::LinesFrom(int from) const {
  int lines = 0;
  for (int r = from; r < row_; ++r) {
    const int length = RowLength(cells_.data() + kRowBytes * static_cast<size_t>(r));
    lines += length <= columns_ ? 1 : (length + columns_ - 1) / columns_;
  }
  // And the line the cursor stands on, written up to its column.
  if (column_ > columns_) lines += (column_ - 1) / columns_;
  return lines;
}

std::string TerminalCopy::Output(std::string_view text, const TextState& screen) {
  std::string out = Refresh(screen);
  out += text;
  // Text written in graphics mode is not on the screen that a later switch clears.
  if (!screen.textMode) mayErase_ = false;
  written_ = true;
  modeSets_ = screen.modeSets;
  cells_.assign(screen.cells, screen.cells + kScreenBytes);
  row_ = screen.cursorRow;
  column_ = screen.cursorColumn;
  return out;
}

std::string TerminalCopy::Refresh(const TextState& screen) {
  if (!written_ || screen.modeSets == modeSets_) return {};
  written_ = false;
  const bool erase = erase_ && mayErase_;
  mayErase_ = true;
  return erase ? Up(LinesFrom(0)) : std::string();
}

std::string TerminalCopy::AtEnd(const TextState& screen) {
  std::string out = Refresh(screen);
  if (!screen.textMode) return out;
  if (!written_) return out + RenderTextScreen(screen.cells, LastCursorRow(screen), colour_);
  // The rows the program wrote that still stand as written are on the terminal already;
  // the first row it has not written to is the one the terminal's cursor is on, or the
  // next when it stands after some text.
  const int open = column_ > 0 ? row_ + 1 : row_;
  int same = 0;
  while (same < open && std::memcmp(cells_.data() + kRowBytes * static_cast<size_t>(same),
                                    screen.cells + kRowBytes * static_cast<size_t>(same), kRowBytes) == 0) {
    ++same;
  }
  if (same == open) {
    if (column_ > 0) out += "\n";
    // Nothing below and the cursor where the text left it: the terminal is where the
    // screen is.
    const bool cursorStays = screen.cursorRow == row_ && screen.cursorColumn == column_;
    if (cursorStays && RenderTextScreen(screen.cells, -1, colour_, open).empty()) return out;
    return out + RenderTextScreen(screen.cells, LastCursorRow(screen), colour_, open);
  }
  // Row `same` changed: from there on the terminal's lines are taken back where it can,
  // and the screen is written again from that row.
  if (erase_ && mayErase_) {
    out += Up(LinesFrom(same));
  } else if (column_ > 0) {
    out += "\n";
  }
  return out + RenderTextScreen(screen.cells, LastCursorRow(screen), colour_, same);
}

}  // namespace host
