#include "TextScreen.h"

#include "Cp437.h"

namespace host {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// VGA colour numbers have blue in bit 0 and red in bit 2; ANSI the other way round.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool BlankCharacter(uint8_t c) { return c == 0x00 || c == 0x20 || c == 0xFF; }

// A cell that shows nothing: no glyph, and in colour no background either.
bool BlankCell(const uint8_t* cell, bool colour) {
  return BlankCharacter(cell[0]) && (!colour || (cell[1] & 0x70) == 0);
}

bool BlankRow(const uint8_t* row, bool colour) {
  for (int c = 0; c < kColumns; ++c) {
    if (!BlankCell(row + 2 * c, colour)) return false;
  }
  return true;
}

void AppendColour(std::string& out, uint8_t attribute) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  out += "\x1b[";
  out += std::to_string(fg < 8 ? 30 + kAnsiOf[fg] : 90 + kAnsiOf[fg - 8]);
  out += ';';
  out += std::to_string(40 + kAnsiOf[bg]);
  out += 'm';
}

}  // namespace

std::string RenderTextScreen(const uint8_t* cells, int cursorRow, bool colour, int firstRow) {
  int last = cursorRow >= 0 && cursorRow < kRows ? cursorRow : -1;
  for (int r = kRows - 1; r > last; --r) {
    if (!BlankRow(cells + 2 * kColumns * r, colour)) {
      last = r;
      break;
    }
  }
  std::string out;
  for (int r = firstRow < 0 ? 0 : firstRow; r <= last; ++r) {
    const uint8_t* row = cells + 2 * kColumns * r;
    int end = kColumns;
    while (end > 0 && BlankCell(row + 2 * (end - 1), colour)) --end;
    int shown = -1;  // attribute in force; none yet
    for (int c = 0; c < end; ++c) {
      const uint8_t* cell = row + 2 * c;
      if (colour && (cell[1] & 0x7F) != shown) {
        shown = cell[1] & 0x7F;
        AppendColour(out, static_cast<uint8_t>(shown));
      }
      AppendUtf8(out, Cp437ToUnicode(cell[0]));
    }
    if (shown >= 0) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

}  // namespace host
