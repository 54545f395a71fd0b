#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "artconv/Error.h"

namespace artconv {

// 256 entries of red, green, blue, each 0..63 as the DAC takes them.
using PaletteBytes = std::array<uint8_t, 768>;

// Source: lines "INDEX RED GREEN BLUE" (decimal, index 0..255, values 0..63), each index at
// most once; entries not listed are black. # starts a comment.
bool ConvertPalette(std::string_view source, PaletteBytes& out, Error& error);

// The 8-bit value a 6-bit DAC value shows as, the way image files store it.
constexpr uint8_t ExpandDac(uint8_t value) { return static_cast<uint8_t>((value << 2) | (value >> 4)); }

}  // namespace artconv
