#pragma once
#include <cstdint>
#include <vector>

#include "artconv/Error.h"
#include "artconv/Palette.h"
#include "artconv/PngFile.h"

namespace artconv {

// Where a logo's bytes go: `size` bytes copied into a screen `screenWidth` pixels wide,
// starting at byte `offset`. The source picture shows the screen rows those bytes touch,
// from the first row that they cover from its first column on; pixels of the picture that
// the bytes do not reach must be colour 0, and bytes before the picture's first row are 0.
struct LogoLayout {
  int screenWidth = 320;
  int offset = 3180;
  int size = 20480;

  int FirstRow() const { return (offset + screenWidth - 1) / screenWidth; }
  int Rows() const { return (offset + size - 1) / screenWidth - FirstRow() + 1; }
};

// Each pixel becomes the lowest palette index of its colour (fully transparent pixels
// are colour 0). Colours not in the palette, partly transparent pixels and a picture of
// another size are errors.
bool ConvertLogo(const Image& picture, const PaletteBytes& palette, const LogoLayout& layout, std::vector<uint8_t>& out,
                 Error& error);

}  // namespace artconv
