#pragma once
// Code page 437: what the VGA's character generator draws for each byte of text memory.
#include <cstdint>
#include <optional>

namespace pc {

// The glyph shown for byte c as Unicode: the pictures of 01h..1Fh and 7Fh, a blank for 00h.
char32_t Cp437ToUnicode(uint8_t c);

// The byte that shows a Unicode character, if the code page has it (never 00h).
std::optional<uint8_t> UnicodeToCp437(char32_t ch);

}  // namespace pc
