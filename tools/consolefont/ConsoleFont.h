#pragma once
// A Linux console font (PSF 1 or 2) turned into the 256 glyphs of code page 437, 8x16 each.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace consolefont {

inline constexpr int kGlyphHeight = 16;
// Glyph c's rows top to bottom, one byte each, the leftmost pixel in the high bit.
using Glyphs = std::array<uint8_t, 256 * kGlyphHeight>;

// `psf` is the uncompressed font. With a Unicode table each code page character takes the
// glyph listed for it; without one the font is taken to be in code page order. False, with
// `error` set, for a font that is not 8x16, is cut short, or lacks a character.
bool Cp437Glyphs(const std::vector<uint8_t>& psf, Glyphs& out, std::string& error);

}  // namespace consolefont
