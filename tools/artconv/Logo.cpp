/*
 * Converts an RGBA picture into the bytes of a logo, one palette index per pixel. The picture
 * covers whole screen rows while the bytes may start and end in the middle of one, so each pixel's
 * screen position decides whether it is stored or merely has to be colour 0. The first pixel that
 * does not fit ends the conversion.
 */
#include "artconv/Logo.h"

#include <optional>
#include <string>

namespace artconv {
namespace {

// Compares in 8 bits, as image files store colours: a DAC value of 63 matches 255 and 21 matches
// 85. Searching upward makes the lowest index win among equal colours.
std::optional<uint8_t> PaletteIndex(const PaletteBytes& palette, uint8_t r, uint8_t g, uint8_t b) {
  for (size_t i = 0; i < 256; ++i) {
    if (ExpandDac(palette[i * 3]) == r && ExpandDac(palette[i * 3 + 1]) == g && ExpandDac(palette[i * 3 + 2]) == b) {
      return static_cast<uint8_t>(i);
    }
  }
  return std::nullopt;
}

std::string At(int x, int y) { return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

}  // namespace

bool ConvertLogo(const Image& picture, const PaletteBytes& palette, const LogoLayout& layout, std::vector<uint8_t>& out,
                 Error& error) {
  if (picture.width != layout.screenWidth || picture.height != layout.Rows()) {
    return Fail(error, 0,
                "the picture is " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                    ", it must be " + std::to_string(layout.screenWidth) + "x" + std::to_string(layout.Rows()));
  }
  if (picture.rgba.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4) {
    return Fail(error, 0, "the picture's pixel data does not match its size");
  }
  // With the default layout the picture starts at row 10, byte 3200 of the screen, so the first 20
  // bytes from offset 3180 are not in it and keep this 0.
  out.assign(static_cast<size_t>(layout.size), 0);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p =
          &picture.rgba[(static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) * 4];
      std::optional<uint8_t> index;
      // The colour of a fully transparent pixel is ignored, so it need not be in the palette.
      if (p[3] == 0) {
        index = 0;
      } else if (p[3] != 255) {
        return Fail(error, 0, At(x, y) + " is partly transparent");
      } else {
        index = PaletteIndex(palette, p[0], p[1], p[2]);
      }
      if (!index) {
        return Fail(error, 0,
                    At(x, y) + " has colour (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " +
                        std::to_string(p[2]) + "), which is not in the palette");
      }
      // With the default layout pixel (0, 0) goes to byte 20. On the last picture row, 63, column
      // 299 fills byte 20479 and columns from 300 on lie past the end.
      const long pos = static_cast<long>(layout.FirstRow() + y) * layout.screenWidth + x - layout.offset;
      if (pos >= 0 && pos < layout.size) {
        out[static_cast<size_t>(pos)] = *index;
      } else if (*index != 0) {
        return Fail(error, 0, At(x, y) + " lies past the logo's bytes and must be colour 0");
      }
    }
  }
  return true;
}

}  // namespace artconv
