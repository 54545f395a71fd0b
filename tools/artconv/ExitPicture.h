#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "artconv/Error.h"

namespace artconv {

constexpr int kExitRows = 16;
constexpr int kExitColumns = 80;
using ExitScreenBytes = std::array<uint8_t, kExitRows * kExitColumns * 2>;

// Source: a [picture] section of 16 rows of art (UTF-8, code page 437 characters, rows
// shorter than 80 cells are padded with spaces), a [colours] section of 16 rows with one
// key per cell, and a [keys] section of "K HH" lines giving each key's text attribute in
// hexadecimal; "default HH" colours spaces in the colour rows and the cells past a short
// row. Outside the first two sections, blank lines and lines starting with # are skipped.
// Output: per cell, row by row, the character byte then the attribute byte.
bool ConvertExitPicture(std::string_view source, ExitScreenBytes& out, Error& error);

}  // namespace artconv
