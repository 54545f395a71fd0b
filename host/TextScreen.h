#pragma once
// The 80x25 colour text screen as terminal text, for when a program ends in text mode.
#include <cstdint>
#include <string>

namespace host {

// `cells` holds 80x25 (character, attribute) pairs, as at B800:0000. Writes rows 0 to
// the last row that is not blank or holds the cursor, each ending in a line break, with
// trailing blanks left off. With `colour` the attributes become ANSI colours (16
// foreground, 8 background; no blinking) reset at each line end; without it, plain text.
// Rows above `firstRow` are left out.
std::string RenderTextScreen(const uint8_t* cells, int cursorRow, bool colour, int firstRow = 0);

}  // namespace host
