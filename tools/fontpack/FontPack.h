#pragma once
// Text-art fonts to FontBlocks. The source names a colour for each pixel character and
// draws each glyph row by row:
//
//   ; a comment (lines starting with ';')
//   shade . 0          pixel character '.' is colour 0 (transparent)
//   shade 1 33
//   glyph A            one character gives its code; longer words are decimal codes (032)
//   .11.
//   1..1               rows of equal width, up to the next blank line
//
// Records come out in source order: code, width, height, then the pixels row by row.
#include <cstdint>
#include <string>
#include <vector>

namespace fontpack {

struct Result {
  bool ok = false;
  std::string error;  // "FILE:LINE: what is wrong", or "FILE: ..." for the block as a whole
  std::vector<uint8_t> block;
  int glyphs = 0;
};

// `name` is only used in messages.
Result Pack(const std::string& source, const std::string& name);

// Walks a block's records; fails unless the last one ends exactly at the block's end.
Result Check(const std::vector<uint8_t>& block, const std::string& name);

}  // namespace fontpack
