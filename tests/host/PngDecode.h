/*
 * Decodes in two libpng steps, header then pixels, and sets ok and the size only after both
 * succeed. Check ok first: rgb may already be sized when the second step fails.
 */
#pragma once
// Reads a PNG back to 8-bit RGB for the tests.
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace host::testing {

struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

inline Decoded DecodePng(const std::vector<uint8_t>& bytes) {
  Decoded d;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return d;
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE depends on the format, so that is set first.
  d.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return d;
  }
  d.ok = true;
  d.width = static_cast<int>(image.width);
  d.height = static_cast<int>(image.height);
  return d;
}

}  // namespace host::testing
