/*
 * Writes a program's closing text through the virtual PC's own video memory and BIOS. The stored
 * picture is copied straight into text memory and leaves the cursor alone, while report text goes
 * through interrupt 10h one character at a time. VesaPresent fills an information block that
 * VesaVersion and VesaOemName read, so it has to run before them. NoteTextAttribute likewise has
 * to precede the output that should use the noted colour.
 */
#include "ExitScreen.h"

#include <cstring>

#include "pc/Memory.h"
#include "pc/Pc.h"
#include "pc/Runtime.h"
#include "pc/Vga.h"

namespace screen {
namespace {

constexpr int kColumns = pc::kTextColumns;
constexpr int kRows = pc::kTextRows;
constexpr uint16_t kVesaBlockBytes = 256;
constexpr uint16_t kVesaAnswer = 0x004F;
constexpr size_t kOemNameLimit = 255;  // characters copied, the last of them dropped

// A fresh text screen's cells are light grey on black.
uint8_t textAttribute = 0x07;

// Null until the first VesaPresent. The readers test vesaAnswered instead, which cannot be true
// before the block is set.
uint8_t* vesaBlock = nullptr;
bool vesaAnswered = false;

void VideoBios(pc::Regs& r) { pc::Intr(0x10, r); }

void Cursor(int& column, int& row) {
  pc::Regs r;
  r.ax = 0x0300;
  VideoBios(r);
  row = r.dh();
  column = r.dl();
}

std::string Decimal(int value) { return std::to_string(value); }

// The high byte is the major number and the low byte the minor, unpadded: 0x0200 gives "2.0" and
// 0x0102 gives "1.2".
std::string VersionText(uint16_t version) { return Decimal(version >> 8) + "." + Decimal(version & 0xFF); }

}  // namespace

void ShowExitScreen(const ExitScreen& picture) {
  std::memcpy(pc::Linear(pc::kVideoTextSegment, 0), picture.data(), picture.size());
}

bool VesaPresent() {
  void* p = pc::GetMem(kVesaBlockBytes);
  if (p == nullptr) pc::RunError(pc::kRunErrorHeapOverflow, "Heap overflow: no room for the VESA information block");
  vesaBlock = static_cast<uint8_t*>(p);
  const int64_t physical = pc::PhysicalAddress(vesaBlock);
  pc::Regs r;
  r.ax = 0x4F00;
  // ES takes the paragraph and DI the remaining 0 to 15 bytes, so 12345h becomes 1234h:0005h and
  // the 256 bytes cannot wrap inside the segment.
  r.es = static_cast<uint16_t>(physical >> 4);
  r.di = static_cast<uint16_t>(physical & 0x0F);
  VideoBios(r);
  // The whole word counts: AL = 4Fh says the function is supported, AH = 0 that it succeeded.
  vesaAnswered = r.ax == kVesaAnswer;
  return vesaAnswered;
}

uint16_t VesaVersion() {
  if (!vesaAnswered) return 0;
  return static_cast<uint16_t>(vesaBlock[4] | vesaBlock[5] << 8);
}

std::string VesaOemName() {
  if (!vesaAnswered) return {};
  const auto offset = static_cast<uint16_t>(vesaBlock[6] | vesaBlock[7] << 8);
  const auto segment = static_cast<uint16_t>(vesaBlock[8] | vesaBlock[9] << 8);
  std::string copied;
  // The pointer is the BIOS's; reading through 16-bit offsets keeps every byte inside the
  // address space whatever it says.
  while (copied.size() < kOemNameLimit) {
    const char c = static_cast<char>(*pc::Linear(segment, static_cast<uint16_t>(offset + copied.size())));
    copied += c;
    if (c == '\0') break;
  }
  // Drops the 0 that ended the loop, or the 255th character when none came. The loop copies at
  // least one, so there is something to drop.
  copied.pop_back();
  return copied;
}

void NoteTextAttribute() {
  int column = 0, row = 0;
  Cursor(column, row);
  // The BIOS counts from 0: row 2, column 5 is at byte 2 * (2 * 80 + 5) = 330, with the attribute
  // in the byte after it.
  const uint8_t* cell = pc::Linear(pc::kVideoTextSegment, static_cast<uint16_t>(2 * (row * kColumns + column)));
  textAttribute = cell[1] & 0x7F;
}

uint8_t TextAttribute() { return textAttribute; }

void GotoXY(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  pc::Regs r;
  r.ax = 0x0200;
  // Row goes to DH and column to DL, both from 0: column 22, row 5 gives 0415h.
  r.dx = static_cast<uint16_t>((row - 1) << 8 | (column - 1));
  VideoBios(r);
}

void WriteText(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    pc::Regs r;
    // Function 09h would draw these four as glyphs, so they go to the teletype call alone.
    if (c != '\r' && c != '\n' && c != '\b' && c != 7) {
      // Character and attribute into the cell; the teletype call after it moves the
      // cursor on, wrapping and scrolling.
      r.ax = static_cast<uint16_t>(0x0900 | c);
      r.bx = textAttribute;
      r.cx = 1;
      VideoBios(r);
    }
    r.ax = static_cast<uint16_t>(0x0E00 | c);
    VideoBios(r);
  }
}

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r\n");
}

namespace intro_b {

void ShowExitReport(const music::OlderDeviceSettings& settings, const Credits& credits) {
  std::string line = "Sound Device : " + settings.deviceName;
  if (settings.deviceName == "Sound Blaster") {
    line += " <i/0:" + settings.portText + ",Irq:" + settings.irqText + ",Dma:" + settings.dmaText + ">";
  } else if (settings.deviceName == "Gravis Ultrasound") {
    line += " <i/0:" + settings.portText + ">";
  }
  // A line of 36 characters starts at 40 - 18 = 22. From 80 characters on the column falls below 1
  // and GotoXY does not move the cursor.
  GotoXY(40 - static_cast<int>(line.size()) / 2, 18);
  WriteText(line);

  // Without a VESA BIOS the block holds nothing worth showing, so row 19 stays as it is.
  if (VesaPresent()) {
    line = "Graphics Card : " + VesaOemName();
    // The length leaves out the version that follows; " <VBE2.0>" has 9 characters, and starting 4
    // columns further left makes up for half of them.
    GotoXY(36 - static_cast<int>(line.size()) / 2, 19);
    WriteText(line);
    WriteText(" <VBE" + VersionText(VesaVersion()) + ">");
  }

  GotoXY(22, 5);
  WriteText(credits.code);
  GotoXY(13, 6);
  WriteText(credits.music);
}

}  // namespace intro_b

namespace intro_c {
namespace {
constexpr std::string_view kGraphicsLabel = "Graphics Card ....... ";
constexpr std::string_view kSoundLabel = "Sound Card .......... ";
static_assert(kGraphicsLabel.size() == 22 && kSoundLabel.size() == 22);
}  // namespace

// The rows are views into the block, which must outlive the text. On failure the text is left as
// it was.
bool ParseReportText(std::span<const uint8_t> block, ReportText& text) {
  std::array<std::string_view, 9> rows;
  const std::string_view all(reinterpret_cast<const char*>(block.data()), block.size());
  size_t at = 0;
  for (std::string_view& row : rows) {
    const size_t end = all.find('\n', at);
    if (end == std::string_view::npos) return false;
    row = all.substr(at, end - at);
    at = end + 1;
  }
  // Bytes after the ninth line feed mean more text than the nine rows, so the block is refused.
  if (at != all.size()) return false;
  text = {{rows[0], rows[1], rows[2], rows[3]}, rows[4], rows[5], {rows[6], rows[7], rows[8]}};
  return true;
}

void ShowExitReport(const ReportText& text, const music::DeviceSettings& settings) {
  WriteLine();
  for (const std::string_view line : text.logo) WriteLine(line);
  WriteLine();
  WriteLine(text.codeCredit);
  WriteLine(text.musicCredit);
  WriteLine();
  const bool vesa = VesaPresent();
  const std::string card = vesa ? VesaOemName() : std::string("No Vesa Card found !");
  // Without a VESA answer VesaVersion gives 0, and the line ends in "0.0".
  WriteLine(std::string(kGraphicsLabel) + card + "  ,VBE.[ " + VersionText(VesaVersion()) + " ]");
  WriteLine(std::string(kSoundLabel) + settings.deviceName + " (" + settings.portText + " ," + Decimal(settings.irq) +
            " ," + Decimal(settings.dma) + ")");
  WriteLine();
  for (const std::string_view line : text.greetings) WriteLine(line);
}

}  // namespace intro_c

}  // namespace screen
