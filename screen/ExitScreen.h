#pragma once
// What the programs leave on the text screen when they end: a stored picture, the VESA
// controller query and the reports of the sound device and graphics card found.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "music/DeviceSettings.h"

namespace screen {

// 16 rows of 80 cells, each the character (code page 437) and its attribute.
inline constexpr int kExitScreenRows = 16;
inline constexpr size_t kExitScreenBytes = 2 * 80 * kExitScreenRows;
using ExitScreen = std::array<uint8_t, kExitScreenBytes>;

// Replaces the top 16 rows of the colour text screen with the picture.
void ShowExitScreen(const ExitScreen& picture);

// Takes a 256-byte information block from the heap (kept for good) and asks the video
// BIOS to fill it; true when the BIOS answered with 004Fh.
bool VesaPresent();
// From the block the last VesaPresent filled; 0 and an empty name when no BIOS answered.
uint16_t VesaVersion();
// The OEM string, at most 254 characters: a string without a 0 in its first 255 bytes
// gives its first 254.
std::string VesaOemName();

// The report text's attribute: the one under the cursor when the program started, blink
// bit cleared. A program notes it at start-up; until then it is that of a fresh text
// screen.
void NoteTextAttribute();
uint8_t TextAttribute();

// Text output at the cursor in the report's attribute, wrapping and scrolling like the
// run time's screen output. Positions are 1-based (column, row); one outside the 80x25
// screen leaves the cursor where it is.
void GotoXY(int column, int row);
void WriteText(std::string_view text);
void WriteLine(std::string_view text = {});

namespace intro_b {
// The program's two credit lines: code, font and logo (37 characters, from column 22)
// and the music (56, from column 13), so that both stand centred.
struct Credits {
  std::string_view code;
  std::string_view music;
};
// On the exit picture: the sound line centred on row 18, the graphics line on row 19 when
// a VESA BIOS answers, and the two credit lines on rows 5 and 6. No line end anywhere.
void ShowExitReport(const music::OlderDeviceSettings& settings, const Credits& credits);
}  // namespace intro_b

namespace intro_c {
// The program's own words around the hardware lines, in code page 437.
struct ReportText {
  std::array<std::string_view, 4> logo;  // 34 cells each; the fourth carries signatures
  std::string_view codeCredit;           // "Code ,Font ,Logo .... " and the names
  std::string_view musicCredit;          // "Music ............... " and the name
  std::array<std::string_view, 3> greetings;
};
// Reads the converted closing text: its nine rows in the order above, each ended by a
// line feed. False when the block holds another number of rows.
bool ParseReportText(std::span<const uint8_t> block, ReportText& text);
// Plain lines from the cursor down: logo, credits, graphics card, sound card, greetings.
void ShowExitReport(const ReportText& text, const music::DeviceSettings& settings);
}  // namespace intro_c

}  // namespace screen
