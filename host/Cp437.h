#pragma once
// Code page 437, the character set of the text screen, as Unicode.
#include <cstdint>
#include <string>

namespace host {

// The glyph the screen shows for byte c: the graphic characters for 01h..1Fh and 7Fh, a
// space for 00h.
char32_t Cp437ToUnicode(uint8_t c);

void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace host
