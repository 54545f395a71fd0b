/*
 * Loads and saves images as 8-bit RGBA through libpng's simplified interface, which reports
 * failure by return value and leaves the text in the png_image. Both functions pass that text on
 * in error.
 */
#include "artconv/PngFile.h"

#include <png.h>

#include <cstring>

namespace artconv {

bool LoadPng(const std::string& path, Image& image, std::string& error) {
  png_image png;
  // libpng expects the structure zeroed, with the version set, before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = png.message;
    png_image_free(&png);
    return false;
  }
  // Colour values must come through exactly: they are matched against the palette.
  if (png.format & PNG_FORMAT_FLAG_LINEAR) {
    png_image_free(&png);
    error = "16-bit images are not supported; save it with 8 bits per channel";
    return false;
  }
  // Set between the two read calls, this makes libpng convert whatever the file holds to four
  // bytes per pixel. PNG_IMAGE_SIZE depends on it, so it must come before the buffer is sized.
  png.format = PNG_FORMAT_RGBA;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgba.assign(PNG_IMAGE_SIZE(png), 0);
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    error = png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

bool SavePng(const std::string& path, const Image& image, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  // The row stride of 0 means rows packed without gaps, as LoadPng stores them.
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    error = png.message;
    return false;
  }
  return true;
}

}  // namespace artconv
