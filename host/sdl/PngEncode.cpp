#include <png.h>

#include <cstring>

#include "host/Picture.h"

namespace host {

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgb, int width, int height, std::string& error) {
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
    error = "picture size does not match its pixels";
    return {};
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return {};
  }
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return {};
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace host
