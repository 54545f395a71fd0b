#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace artconv {

// 8-bit RGBA pixels, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Any PNG colour type is read as 8-bit RGBA; on failure error says why.
bool LoadPng(const std::string& path, Image& image, std::string& error);
bool SavePng(const std::string& path, const Image& image, std::string& error);

}  // namespace artconv
