#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace artconv {

// Splits a text file into lines without their line ends (LF or CR LF); a last line
// without a line end still counts, an empty tail after the last line end does not.
std::vector<std::string_view> SplitLines(std::string_view text);

// True for lines that hold nothing but spaces and tabs, or start with # after them.
bool IsBlankOrComment(std::string_view line);

// Splits on spaces and tabs.
std::vector<std::string_view> Words(std::string_view line);

// Parses a whole word as a decimal integer with an optional leading minus.
bool ParseInt(std::string_view word, long& value);

}  // namespace artconv
