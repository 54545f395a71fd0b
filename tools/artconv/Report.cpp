/*
 * Turns the sectioned text source into the bytes of the closing screen. One pass over the lines
 * gathers each section's rows, already encoded, together with their source line numbers. Checks
 * that need whole sections follow, and they use the kept numbers to name the faulty line. The
 * output is joined only after that, in the order of the section table, so the source may give its
 * sections in a different order.
 */
#include "artconv/Report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "artconv/Cp437.h"
#include "artconv/TextSource.h"

namespace artconv {
namespace {

constexpr int kScreenColumns = 80;

struct SectionRule {
  std::string_view header;
  int rows;
};
// The order here is also the output order, and ConvertReport picks rows by position: 0 is the
// logo, 1 the credits, 2 the greetings.
constexpr std::array<SectionRule, 3> kSections = {{
    {"[logo]", kReportLogoRows},
    {"[credits]", kReportCreditRows},
    {"[greetings]", kReportGreetingRows},
}};

// Gives the index into kSections. Spaces and tabs after the header are ignored, but an indented
// header does not match.
std::optional<size_t> Header(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  for (size_t i = 0; i < kSections.size(); ++i) {
    if (line == kSections[i].header) return i;
  }
  return std::nullopt;
}

// One row in code page 437, or false with the fault.
bool Encode(std::string_view text, int line, std::vector<uint8_t>& row, Error& error) {
  size_t pos = 0;
  // Columns count decoded characters, not bytes, so an accented letter of two UTF-8 bytes still
  // takes one cell.
  for (int column = 1; pos < text.size(); ++column) {
    const auto ch = DecodeUtf8(text, pos);
    if (!ch) return Fail(error, line, "malformed UTF-8 in column " + std::to_string(column));
    const auto code = *ch == U' ' ? std::optional<uint8_t>(0x20) : UnicodeToCp437(*ch);
    if (!code || *code < 0x20) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(*ch));
      return Fail(error, line,
                  "column " + std::to_string(column) + ": " + hex +
                      (code ? " is a control code of the text output" : " is not a code page 437 character"));
    }
    if (column > kScreenColumns) return Fail(error, line, "the row is longer than 80 cells");
    row.push_back(*code);
  }
  return true;
}

bool StartsWith(const std::vector<uint8_t>& row, std::string_view prefix) {
  return row.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), row.begin());
}

}  // namespace

bool ConvertReport(std::string_view source, std::vector<uint8_t>& out, Error& error) {
  const auto lines = SplitLines(source);
  std::array<std::vector<std::vector<uint8_t>>, kSections.size()> rows;
  std::array<std::vector<int>, kSections.size()> rowLines;
  std::array<bool, kSections.size()> seen{};

  size_t i = 0;
  while (i < lines.size()) {
    const int lineNo = static_cast<int>(i) + 1;
    const std::string_view line = lines[i];
    if (const auto section = Header(line)) {
      if (seen[*section]) return Fail(error, lineNo, "section " + std::string(line) + " appears twice");
      seen[*section] = true;
      ++i;
      const int wanted = kSections[*section].rows;
      // Within a section a blank line or one starting with # counts as a row, until the wanted
      // number is reached. A header ends the loop early, so a short section is reported instead of
      // swallowing the next one.
      for (; static_cast<int>(rows[*section].size()) < wanted && i < lines.size() && !Header(lines[i]); ++i) {
        std::vector<uint8_t> row;
        if (!Encode(lines[i], static_cast<int>(i) + 1, row, error)) return false;
        rows[*section].push_back(std::move(row));
        rowLines[*section].push_back(static_cast<int>(i) + 1);
      }
      if (static_cast<int>(rows[*section].size()) < wanted) {
        return Fail(error, lineNo,
                    "section " + std::string(kSections[*section].header) + " has " +
                        std::to_string(rows[*section].size()) + " rows, it needs " + std::to_string(wanted));
      }
      // The index already stands on the first unread line, so it must not be advanced again.
      continue;
    }
    if (!IsBlankOrComment(line)) {
      return Fail(error, lineNo, "text outside a section; expected [logo], [credits] or [greetings]");
    }
    ++i;
  }
  for (size_t s = 0; s < kSections.size(); ++s) {
    if (!seen[s]) return Fail(error, 0, "no " + std::string(kSections[s].header) + " section");
  }

  auto& logo = rows[0];
  for (size_t r = 0; r < logo.size(); ++r) {
    if (logo[r].size() > static_cast<size_t>(kReportLogoColumns)) {
      return Fail(error, rowLines[0][r], "a logo row is at most 34 cells wide");
    }
    // A row of 30 cells gains 4 spaces here.
    logo[r].resize(kReportLogoColumns, ' ');
  }
  constexpr std::string_view kCreditLabels[kReportCreditRows] = {"Code ,Font ,Logo .... ", "Music ............... "};
  // Indexing is in range because each section was held to its exact row count above.
  for (size_t r = 0; r < kReportCreditRows; ++r) {
    if (!StartsWith(rows[1][r], kCreditLabels[r])) {
      return Fail(error, rowLines[1][r], "this credit row begins \"" + std::string(kCreditLabels[r]) + "\"");
    }
  }
  if (!StartsWith(rows[2][0], "Greetings : ")) {
    return Fail(error, rowLines[2][0], "the first greetings row begins \"Greetings : \"");
  }

  // The caller's buffer is first touched here, so a failed conversion leaves it as it was.
  out.clear();
  for (const auto& section : rows) {
    for (const auto& row : section) {
      out.insert(out.end(), row.begin(), row.end());
      out.push_back('\n');
    }
  }
  return true;
}

}  // namespace artconv
