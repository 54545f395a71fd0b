/*
 * Cuts text into lines and words and reads whole numbers. The pieces are views into the caller's
 * text, so that text must outlive them.
 */
#include "artconv/TextSource.h"

#include <charconv>

namespace artconv {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool IsBlankOrComment(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#';
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (true) {
    const size_t start = line.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    const size_t end = line.find_first_of(" \t", start);
    // The length is the end minus the start: in "ab cd" the second word starts at 3 and runs to
    // the end of the line.
    words.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    pos = end;
  }
  return words;
}

bool ParseInt(std::string_view word, long& value) {
  if (word.empty()) return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The parser stops at the first character that is not a digit, so "12x" is refused by the end
  // test. A number too large for long is refused through ec.
  return ec == std::errc() && end == word.data() + word.size();
}

}  // namespace artconv
