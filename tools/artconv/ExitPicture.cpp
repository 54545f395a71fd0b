/*
 * Turns the text source of the exit picture into 16 rows of 80 character and attribute pairs. A
 * first pass over the lines sorts them into art rows, colour rows and a key table, and checks that
 * each section appears once. Only then are the cells filled, characters first and attributes
 * second, so the sections may come in any order. The first fault ends the conversion with a
 * message, and out may by then be partly written.
 */
#include "artconv/ExitPicture.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "artconv/Cp437.h"
#include "artconv/TextSource.h"

namespace artconv {
namespace {

// The values also serve as indexes into the seen array of ConvertExitPicture.
enum class Section { None, Picture, Colours, Keys };

// Blanks after the closing bracket are ignored, but the rest must match exactly, so an indented
// header is not one.
std::optional<Section> Header(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line == "[picture]") return Section::Picture;
  if (line == "[colours]") return Section::Colours;
  if (line == "[keys]") return Section::Keys;
  return std::nullopt;
}

// Takes exactly two digits in either case: "1F" gives 1, then 1 * 16 + 15 = 31.
std::optional<uint8_t> ParseHexByte(std::string_view word) {
  if (word.size() != 2) return std::nullopt;
  unsigned value = 0;
  for (const char c : word) {
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

// Keeps the line number with the text, because cells are checked after the whole source has been
// read and messages must still name the line.
struct Row {
  int line;
  std::string_view text;
};

}  // namespace

bool ConvertExitPicture(std::string_view source, ExitScreenBytes& out, Error& error) {
  const auto lines = SplitLines(source);
  std::vector<Row> picture, colours;
  std::map<char, uint8_t> keys;
  std::optional<uint8_t> fallback;
  // One flag per Section value; the one for None is never set, since Header does not return it.
  bool seen[4] = {};

  Section section = Section::None;
  size_t i = 0;
  while (i < lines.size()) {
    const int lineNo = static_cast<int>(i) + 1;
    const std::string_view line = lines[i];
    if (const auto header = Header(line)) {
      section = *header;
      const auto index = static_cast<size_t>(section);
      if (seen[index]) return Fail(error, lineNo, "section " + std::string(line) + " appears twice");
      seen[index] = true;
      ++i;
      if (section == Section::Picture || section == Section::Colours) {
        // Rows are taken as they stand, so a blank line or one starting with # counts as a row
        // here.
        auto& rows = section == Section::Picture ? picture : colours;
        // A header among the rows means rows are missing, not that the art holds it.
        for (; rows.size() < kExitRows && i < lines.size() && !Header(lines[i]); ++i) {
          rows.push_back({static_cast<int>(i) + 1, lines[i]});
        }
        if (rows.size() < kExitRows) {
          return Fail(error, lineNo,
                      "section " + std::string(line) + " has " + std::to_string(rows.size()) + " rows, it needs " +
                          std::to_string(kExitRows));
        }
      }
      // i already stands on the line after the header or after the last row taken.
      continue;
    }
    if (IsBlankOrComment(line)) {
      ++i;
      continue;
    }
    // A section of rows takes exactly 16 lines, so a 17th line with text also ends up here.
    if (section != Section::Keys) {
      return Fail(error, lineNo, "text outside a section; expected [picture], [colours] or [keys]");
    }
    const auto words = Words(line);
    const auto attribute = words.size() == 2 ? ParseHexByte(words[1]) : std::nullopt;
    if (!attribute) return Fail(error, lineNo, "a key line is a key and a two-digit hexadecimal attribute");
    if (words[0] == "default") {
      if (fallback) return Fail(error, lineNo, "default is given twice");
      fallback = attribute;
    } else if (words[0].size() == 1 && words[0][0] > ' ' && words[0][0] < 0x7F) {
      if (keys.count(words[0][0])) return Fail(error, lineNo, "key " + std::string(words[0]) + " is given twice");
      // Only visible ASCII gets this far. A space can't be a key, as blank cells take the default,
      // and bytes of UTF-8 sequences fail the range test whether char is signed or not.
      keys[words[0][0]] = *attribute;
    } else {
      return Fail(error, lineNo, "a key is one printable ASCII character or the word default");
    }
    ++i;
  }
  if (!seen[static_cast<size_t>(Section::Picture)]) return Fail(error, 0, "no [picture] section");
  if (!seen[static_cast<size_t>(Section::Colours)]) return Fail(error, 0, "no [colours] section");
  if (!seen[static_cast<size_t>(Section::Keys)]) return Fail(error, 0, "no [keys] section");

  for (size_t r = 0; r < kExitRows; ++r) {
    const Row& row = picture[r];
    size_t pos = 0;
    int column = 0;
    // pos counts bytes and column counts cells: a character of three bytes moves pos by 3 and
    // column by 1.
    for (; pos < row.text.size(); ++column) {
      const auto ch = DecodeUtf8(row.text, pos);
      if (!ch) return Fail(error, row.line, "malformed UTF-8 in column " + std::to_string(column + 1));
      // Must come before the store below, or an overlong row would run into the next one.
      if (column >= kExitColumns) return Fail(error, row.line, "the row is longer than 80 cells");
      const auto code = *ch == U' ' ? std::optional<uint8_t>(0x20) : UnicodeToCp437(*ch);
      if (!code || *code == 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(*ch));
        return Fail(error, row.line,
                    "column " + std::to_string(column + 1) + ": " + hex + " is not a code page 437 character");
      }
      // A row takes 160 bytes, so row 2, column 5 has its character at 2 * 160 + 10 = 330 and its
      // attribute at 331.
      out[r * kExitColumns * 2 + static_cast<size_t>(column) * 2] = *code;
    }
    for (; column < kExitColumns; ++column) out[r * kExitColumns * 2 + static_cast<size_t>(column) * 2] = 0x20;
  }

  for (size_t r = 0; r < kExitRows; ++r) {
    const Row& row = colours[r];
    // Colour rows are measured in bytes, not characters, since every key is a single ASCII byte.
    if (row.text.size() > kExitColumns) return Fail(error, row.line, "the row is longer than 80 cells");
    for (size_t column = 0; column < kExitColumns; ++column) {
      // Cells past the end of a short row count as blank and so need the default too.
      const char key = column < row.text.size() ? row.text[column] : ' ';
      std::optional<uint8_t> attribute;
      if (key == ' ') {
        // Stays empty when no default was given, which the check below reports.
        attribute = fallback;
      } else if (const auto found = keys.find(key); found != keys.end()) {
        attribute = found->second;
      }
      if (!attribute) {
        return Fail(error, row.line,
                    "column " + std::to_string(column + 1) + ": " +
                        (key == ' ' ? std::string("a blank cell needs a default in [keys]")
                                    : "key " + std::string(1, key) + " is not in [keys]"));
      }
      out[r * kExitColumns * 2 + column * 2 + 1] = *attribute;
    }
  }
  return true;
}

}  // namespace artconv
