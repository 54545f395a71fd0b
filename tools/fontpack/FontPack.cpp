/*
 * Packs a text-art font into a block of glyph records, and checks such a block by walking its
 * records. Pack reads the source once, line by line: shade lines fill a table from pixel character
 * to colour, and each glyph line takes the rows below it, which are turned into colours at once
 * through that table. A shade must therefore stand before the glyphs that use it. Both functions
 * stop at the first fault, and their result is good only when ok is set.
 */
#include "FontPack.h"

#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <sstream>

namespace fontpack {
namespace {

// Holds the name by reference, so it must not outlive the string it was made with.
struct Source {
  const std::string& name;
  std::string error;

  bool Fail(int line, const std::string& what) {
    error = name + ":" + std::to_string(line) + ": " + what;
    return false;
  }
};

// Every kind of white space goes, so that a line of nothing else is a blank line; none of
// them can be a pixel character, since a shade's words are split on them.
std::string Trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  // Only the end is trimmed. A leading space stays part of the row and counts as a pixel
  // character.
  return s;
}

// The whole word must be a decimal number, so "032" is 32 while "3x" and "256" give nothing.
std::optional<int> Number(const std::string& word) {
  int value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value < 0 || value > 255) return std::nullopt;
  return value;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The space belongs to the test, so a row of pixel characters that merely begins with "glyph" or
// "shade" is not taken for a directive.
bool IsDirective(const std::string& line) { return line.rfind("glyph ", 0) == 0 || line.rfind("shade ", 0) == 0; }

std::string Printable(uint8_t c) {
  if (c > 32 && c < 127) return std::string("'") + static_cast<char>(c) + "'";
  return "code " + std::to_string(c);
}

}  // namespace

Result Pack(const std::string& source, const std::string& name) {
  Result result;
  Source src{name, {}};
  std::vector<std::string> lines;
  {
    std::istringstream in(source);
    for (std::string l; std::getline(in, l);) lines.push_back(Trimmed(l));
  }
  // An optional tells a character with colour 0 from one that has no shade.
  std::array<std::optional<uint8_t>, 256> shades{};
  std::array<int, 256> definedAt{};  // line of each code's glyph, 0 when none yet

  // Returns a copy of the result with ok still false. Its block may already hold the glyphs before
  // the fault, so callers must look at ok first.
  const auto fail = [&](int line, const std::string& what) {
    src.Fail(line, what);
    result.error = src.error;
    return result;
  };

  size_t i = 0;
  while (i < lines.size()) {
    const int lineNo = static_cast<int>(i) + 1;
    const std::string& line = lines[i];
    if (line.empty() || line[0] == ';') {
      ++i;
      continue;
    }
    const std::vector<std::string> words = Words(line);
    // There is a first word, because the line is not empty and its end has been trimmed of white
    // space.
    if (words[0] == "shade") {
      if (words.size() != 3) return fail(lineNo, "expected 'shade CHARACTER COLOUR'");
      if (words[1].size() != 1 || words[1][0] == ';')
        return fail(lineNo, "a shade names one pixel character other than ';'");
      const std::optional<int> colour = Number(words[2]);
      if (!colour) return fail(lineNo, "colour '" + words[2] + "' is not a number from 0 to 255");
      const auto c = static_cast<uint8_t>(words[1][0]);
      if (shades[c]) return fail(lineNo, "pixel character " + Printable(c) + " already has a shade");
      shades[c] = static_cast<uint8_t>(*colour);
      ++i;
      continue;
    }
    if (words[0] != "glyph") return fail(lineNo, "expected 'shade', 'glyph' or a comment, found '" + words[0] + "'");
    if (words.size() != 2) return fail(lineNo, "expected 'glyph CHARACTER' or 'glyph CODE'");
    int code = 0;
    // One character is tested before a number, so "glyph 5" draws the digit with code 53. Code 5
    // has to be written with more digits, as "005".
    if (words[1].size() == 1) {
      code = static_cast<uint8_t>(words[1][0]);
    } else if (const std::optional<int> n = Number(words[1])) {
      code = *n;
    } else {
      return fail(lineNo, "glyph code '" + words[1] + "' is neither one character nor a number from 0 to 255");
    }
    if (definedAt[code] != 0)
      return fail(lineNo, "glyph " + Printable(static_cast<uint8_t>(code)) + " is already drawn at line " +
                              std::to_string(definedAt[code]));
    definedAt[code] = lineNo;
    ++i;

    std::vector<uint8_t> pixels;
    size_t width = 0;
    size_t height = 0;
    // A glyph ends at a blank line, at the next directive or at the end of the source. Comment
    // lines among the rows are skipped and do not count towards the height.
    while (i < lines.size() && !lines[i].empty() && !IsDirective(lines[i])) {
      const int rowNo = static_cast<int>(i) + 1;
      const std::string& row = lines[i];
      ++i;
      if (row[0] == ';') continue;
      // The first row sets the width that the others must match.
      if (height == 0) width = row.size();
      if (row.size() != width)
        return fail(rowNo, "row is " + std::to_string(row.size()) + " pixels wide, the glyph's first row " +
                               std::to_string(width));
      // Width and height are each stored in one byte, so 255 is the most a record can express.
      if (width > 255) return fail(rowNo, "glyph is wider than 255 pixels");
      if (++height > 255) return fail(rowNo, "glyph is taller than 255 pixels");
      for (size_t x = 0; x < row.size(); ++x) {
        const auto c = static_cast<uint8_t>(row[x]);
        if (!shades[c])
          return fail(rowNo,
                      "pixel character " + Printable(c) + " in column " + std::to_string(x + 1) + " has no shade");
        pixels.push_back(*shades[c]);
      }
    }
    // Without this a glyph line followed by a blank line would give a record of height 0.
    if (height == 0) return fail(lineNo, "glyph " + Printable(static_cast<uint8_t>(code)) + " has no rows");
    // A glyph A of 2 by 3 pixels becomes 65, 2, 3 and six colours, 9 bytes in all.
    result.block.push_back(static_cast<uint8_t>(code));
    result.block.push_back(static_cast<uint8_t>(width));
    result.block.push_back(static_cast<uint8_t>(height));
    result.block.insert(result.block.end(), pixels.begin(), pixels.end());
    ++result.glyphs;
  }
  if (result.glyphs == 0) {
    result.error = name + ": no glyphs";
    return result;
  }
  result.ok = true;
  return result;
}

// Accepts an empty block with 0 glyphs, which Pack would refuse to make. On success the result
// carries a copy of the block.
Result Check(const std::vector<uint8_t>& block, const std::string& name) {
  Result result;
  size_t at = 0;
  while (at < block.size()) {
    // The header must be complete before its width and height are read.
    if (block.size() - at < 3) {
      result.error = name + ": record " + std::to_string(result.glyphs + 1) + " at byte " + std::to_string(at) +
                     " has only " + std::to_string(block.size() - at) + " of its 3 header bytes";
      return result;
    }
    const size_t w = block[at + 1], h = block[at + 2];
    const size_t end = at + 3 + w * h;
    // Ending exactly at the block's end is right for the last record. A 2 by 3 glyph at byte 0
    // ends at 9, so a block of 8 bytes fails and one of 9 passes.
    if (end > block.size()) {
      result.error = name + ": record " + std::to_string(result.glyphs + 1) + " at byte " + std::to_string(at) + " (" +
                     Printable(block[at]) + ", " + std::to_string(w) + "x" + std::to_string(h) + ") ends at byte " +
                     std::to_string(end) + ", past the block's end at " + std::to_string(block.size());
      return result;
    }
    at = end;
    ++result.glyphs;
  }
  result.block = block;
  result.ok = true;
  return result;
}

}  // namespace fontpack
