/*
 * Reads palette entries from text into a table of three bytes per colour. Each line is cut at its
 * comment, split into words, and checked in full before anything is stored. A fault ends the
 * reading, with the entries of earlier lines already in out.
 */
#include "artconv/Palette.h"

#include <string>

#include "artconv/TextSource.h"

namespace artconv {

bool ConvertPalette(std::string_view source, PaletteBytes& out, Error& error) {
  // Entries that no line lists stay black.
  out.fill(0);
  std::array<bool, 256> given{};
  const auto lines = SplitLines(source);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i) + 1;
    const auto words = Words(lines[i].substr(0, lines[i].find('#')));
    if (words.empty()) continue;
    long values[4] = {};
    if (words.size() != 4) return Fail(error, lineNo, "an entry is four numbers: index red green blue");
    for (size_t k = 0; k < 4; ++k) {
      if (!ParseInt(words[k], values[k]))
        return Fail(error, lineNo, "\"" + std::string(words[k]) + "\" is not a number");
    }
    if (values[0] < 0 || values[0] > 255)
      return Fail(error, lineNo, "index " + std::to_string(values[0]) + " is outside 0..255");
    for (size_t k = 1; k < 4; ++k) {
      if (values[k] < 0 || values[k] > 63) {
        return Fail(error, lineNo, "colour value " + std::to_string(values[k]) + " is outside 0..63");
      }
    }
    const auto index = static_cast<size_t>(values[0]);
    // Needs its own flags, because an entry given as black looks just like one not given.
    if (given[index]) return Fail(error, lineNo, "index " + std::to_string(index) + " is given twice");
    given[index] = true;
    // The line "5 63 0 21" sets bytes 15, 16 and 17 to 63, 0 and 21.
    for (size_t k = 0; k < 3; ++k) out[index * 3 + k] = static_cast<uint8_t>(values[k + 1]);
  }
  return true;
}

}  // namespace artconv
