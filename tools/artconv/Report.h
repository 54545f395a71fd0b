#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "artconv/Error.h"

namespace artconv {

inline constexpr int kReportLogoRows = 4;
inline constexpr int kReportLogoColumns = 34;
inline constexpr int kReportCreditRows = 2;
inline constexpr int kReportGreetingRows = 3;
inline constexpr int kReportLines = kReportLogoRows + kReportCreditRows + kReportGreetingRows;

// Source: a [logo] section of 4 rows of 34 cells (UTF-8, code page 437 characters; shorter
// rows are padded with spaces), a [credits] section of 2 rows that begin with their
// 22-character labels "Code ,Font ,Logo .... " and "Music ............... ", and a
// [greetings] section of 3 rows, the first beginning "Greetings : ". The rows of a section
// follow its header directly; elsewhere blank lines and lines starting with # are skipped.
// No row may be wider than the 80-column text screen, and none may hold a control code,
// which the text output would act on.
// Output: the nine rows in that order, in code page 437, each followed by a line feed.
bool ConvertReport(std::string_view source, std::vector<uint8_t>& out, Error& error);

}  // namespace artconv
