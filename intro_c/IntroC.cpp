#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "assets/font.h"
#include "assets/intro_c.h"
#include "assets/palette.h"
#include "assets/report.h"
#include "intro_c/Show.h"
#include "music/Detect.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Setup.h"
#include "pc/Pc.h"
#include "pc/Runtime.h"
#include "screen/ExitScreen.h"
#include "screen/Font.h"
#include "screen/FrameBuffer.h"
#include "screen/Pixels.h"

namespace intro_c {

screen::FrameBuffer* workBuffer = nullptr;
screen::FrameBuffer* backdropBuffer = nullptr;
scene::TextLineTable<kLineCapacity> textLines{};

int16_t PageStart = 0;
int16_t LetterSpread = kFirstSpread;
int16_t LineState = kClosingIn;
int16_t HoldTimer = 0;
int16_t FlashCounter = 0;
RowBlocks DrawnBlocks{};

namespace {

constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kEscapeMake = 0x01;
constexpr uint16_t kMixRate10 = 4100;  // 41 kHz
constexpr uint8_t kField = 253;
constexpr int kFlashFrames = 16;

constexpr const char* kHiddenLines[] = {
    "-+----------+-",
    "REPEAT",
    "WRITELN('NO TIME, BUSY')",
    "UNTIL",
    "QUORBLINS <> VORTUMPALENDIX",
    "-+----------+-",
    "THIS SECRET PART IS",
    "DEDICATED TO OUR ALL",
    "BELOVED -+- QUORBLINS -+-",
    "BETTER KNOWN AS ...",
    "VORTUMPALENDIX :-]]]",
    "#EOF",
};
constexpr const char* kHiddenBanner = "QUORBLINS : VORTUMPALENDIX :]";
constexpr uint16_t kBannerSpacing = 7;

screen::Palette palette{};
screen::intro_c::ReportText closingWords{};

void SetVideoMode(uint16_t ax) {
  pc::Regs r;
  r.ax = ax;
  pc::Intr(0x10, r);
}

void ReadLines() {
  const std::string file = pc::OwnFile();
  std::string error;
  if (!scene::ReadTextLines(file, scene::TextBaseOffset(), textLines, nullptr, error)) {
    pc::RunError(pc::kRunErrorDiskRead, file + ": " + error);
  }
  if (HiddenPartOn()) UseHiddenLines();
  // The pages step six lines at a time and start over only when they meet the count
  // exactly; any other count would run them past the lines that were read.
  if (textLines.count % kPageLines != 0) {
    pc::RunError(pc::kRunErrorDiskRead, file + ": line count " + std::to_string(textLines.count) +
                                            " does not fill whole pages of " + std::to_string(kPageLines));
  }
}

}  // namespace

bool HiddenPartOn() { return pc::ParamCount() >= 1 && pc::ParamStr(1) == kHiddenWord; }

void UseHiddenLines() {
  static_assert(std::size(kHiddenLines) % kPageLines == 0);
  textLines.count = static_cast<uint8_t>(std::size(kHiddenLines));
  for (size_t i = 0; i < std::size(kHiddenLines); ++i) {
    const std::string_view line = kHiddenLines[i];
    auto& slot = textLines.lines[i];
    slot.length = static_cast<uint8_t>(line.size());
    line.copy(slot.text, line.size());
  }
}

void SetGreyRamp() {
  screen::SetColor(0, 0, 0, 0);
  for (int v = 0; v <= 63; ++v) {
    const auto g = static_cast<uint8_t>(v);
    screen::SetColor(g, g, g, g);
  }
  for (int v = 64; v <= 128; ++v) {
    const auto g = static_cast<uint8_t>(v - 64);
    screen::SetColor(static_cast<uint8_t>(v), g, g, g);
  }
}

void ResetShow() {
  LetterSpread = kFirstSpread;
  LineState = kClosingIn;
  HoldTimer = 0;
  PageStart = 0;
  FlashCounter = 0;
}

void FlashColours() {
  ++FlashCounter;
  if (FlashCounter < kFlashFrames) {
    const int f = FlashCounter;
    const auto text = static_cast<uint8_t>(74 - 2 * f);  // 72 and below: the DAC drops the 64
    const auto logo = static_cast<uint8_t>(64 - f);
    const auto rim = static_cast<uint8_t>(67 - 4 * f);
    screen::SetColor(255, text, text, text);
    screen::SetColor(254, logo, logo, logo);
    screen::SetColor(252, rim, rim, rim);
  }
  if (FlashCounter == kFlashPeriod) FlashCounter = 0;
}

void AdvanceLines() {
  if (LineState == kClosingIn) --LetterSpread;
  else if (LineState == kSpreadingOut) LetterSpread = static_cast<int16_t>(LetterSpread + 4);
  else if (LineState == kHolding) ++HoldTimer;
  if (LetterSpread == kHeldSpread) LineState = kHolding;
  if (HoldTimer == kHoldFrames) {
    LineState = kSpreadingOut;
    HoldTimer = 0;
  }
  if (LetterSpread == kScatteredSpread && LineState == kSpreadingOut) {
    PageStart = static_cast<int16_t>(PageStart + kPageLines);
    LineState = kClosingIn;
    if (PageStart == textLines.count) PageStart = 0;
  }
}

namespace {

// Everything of a frame after the backdrop is in the buffer.
void DrawOverBackdrop(screen::FrameBuffer& buffer) {
  DrawnBlocks.fill(0);
  FlashColours();
  DrawCurves(buffer);
  DrawScatterLines(buffer);
  AdvanceLines();
  if (HiddenPartOn()) {
    MarkTextRows(0, kHiddenBanner, DrawnBlocks);
    screen::intro_c::DrawText(0, 0, kHiddenBanner, 0, buffer, kBannerSpacing);
  }
}

}  // namespace

void ComposeFrame(screen::FrameBuffer& buffer) {
  screen::CopyBuffer(*backdropBuffer, buffer);
  DrawOverBackdrop(buffer);
}

RowBlocks ComposeFrameOver(screen::FrameBuffer& buffer) {
  CopyBlocks(*backdropBuffer, buffer, DrawnBlocks);
  RowBlocks changed = DrawnBlocks;
  DrawOverBackdrop(buffer);
  for (int y = 0; y < screen::kHeight; ++y) changed[y] |= DrawnBlocks[y];
  return changed;
}

void CopyBlocks(const screen::FrameBuffer& source, screen::FrameBuffer& destination, const RowBlocks& blocks) {
  for (int y = 0; y < screen::kHeight; ++y) {
    if (blocks[y] == kWholeRow) {  // the text's rows: one fixed-size copy
      std::memcpy(destination.pixels + screen::kWidth * y, source.pixels + screen::kWidth * y, screen::kWidth);
      continue;
    }
    // Block by block: most rows have a few apart, and a string move's start-up is longer
    // than the copy of a few of them.
    for (uint32_t m = blocks[y]; m != 0; m &= m - 1) {
      const int at = screen::kWidth * y + 16 * std::countr_zero(m);
      std::memcpy(destination.pixels + at, source.pixels + at, 16);
    }
  }
}

void PollForPixels(int pixels) {
  // A poll that finds the ring as full as the last one did changes nothing, so every poll
  // after it in the run would find the same.
  for (; pixels > 0; --pixels) {
    if (music::RingPositions() == music::pollFoundFull) return;
    music::PollPlayerAfresh();
  }
}

bool EscapePressed() { return pc::In8(kKeyboardData) == kEscapeMake; }

int IntroCMain() {
  // The build checked these rows; a block that is not nine of them is a broken build.
  if (!screen::intro_c::ParseReportText(kReportText, closingWords)) {
    pc::RunError(pc::kRunErrorDiskRead, "the built-in closing words are not nine rows");
  }
  // Every pixel the show writes first gives the player a chance to fill the ring.
  screen::intro_c::pixelPoll = &PollForPixels;
  ReadLines();
  BuildWobbleTable();
  music::SetupSound(kMixRate10, kSongModule.data(), kSongModule.size());

  SetVideoMode(0x0013);
  // Whatever SetupSound found: without a started player this runs the silent driver.
  music::StartOutput();
  screen::LoadPalette(kStoredPalette, palette);
  screen::UnpackFont(kFontBlock);
  workBuffer = &screen::NewFrameBuffer();
  backdropBuffer = &screen::NewFrameBuffer();
  screen::ClearBuffer(screen::Display(), kField);
  screen::ClearBuffer(*workBuffer, kField);
  screen::ClearBuffer(*backdropBuffer, kField);
  SetGreyRamp();
  DrawBackdrop(*backdropBuffer);
  ResetShow();

  // The first frame puts back and shows the whole screen; the later ones only what the
  // frame before drew and what they draw.
  DrawnBlocks.fill(kWholeRow);
  do {
    const RowBlocks changed = ComposeFrameOver(*workBuffer);
    screen::WaitRetrace();
    CopyBlocks(*workBuffer, screen::Display(), changed);
  } while (!EscapePressed());

  SetVideoMode(0x0003);
  if (music::deviceSettings.musicEnabled != 0) {
    // The song goes only once its interrupts are stopped.
    music::StopOutput();
    music::FreeModule();
  }
  screen::intro_c::ShowExitReport(closingWords, music::deviceSettings);
  return 0;
}

}  // namespace intro_c
