#include <algorithm>
#include <cstring>
#include <string>

#include "assets/exit_screen.h"
#include "assets/font.h"
#include "assets/logo.h"
#include "assets/palette.h"
#include "assets/intro_a.h"
#include "intro_a/Object.h"
#include "intro_a/Show.h"
#include "intro_a/TextPages.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Setup.h"
#include "pc/Pc.h"
#include "pc/Runtime.h"
#include "screen/ExitScreen.h"
#include "screen/Font.h"
#include "screen/FrameBuffer.h"
#include "screen/Pixels.h"

namespace intro_a {

screen::FrameBuffer* workBuffer = nullptr;
scene::TextLineTable<kLineCapacity> textLines{};
scene::LinePosition linePositions[scene::kMaxLines]{};
bool shownFlags[scene::kMaxLines]{};
int16_t firstLine = 0;

namespace {

constexpr uint16_t kKeyboardData = 0x60;
constexpr uint16_t kMixRate10 = 4100;  // 41 kHz
constexpr uint8_t kEscapeMake = 0x01;

screen::Palette palette{};

void SetUpColours() {
  for (int i = 9; i <= 63; ++i) screen::SetColor(static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0, 0);
  screen::SetColor(0, 0, 0, 0);
  screen::SetColor(253, 63, 63, 63);
  // The font's grey shades replace the red ramp's 32..39.
  static constexpr uint8_t kFontShades[8][3] = {{53, 53, 53}, {55, 54, 54}, {48, 45, 46}, {40, 37, 38},
                                                {32, 30, 31}, {25, 22, 23}, {18, 15, 16}, {10, 8, 9}};
  for (int i = 0; i < 8; ++i)
    screen::SetColor(static_cast<uint8_t>(32 + i), kFontShades[i][0], kFontShades[i][1], kFontShades[i][2]);
}

void SetVideoMode(uint16_t ax) {
  pc::Regs r;
  r.ax = ax;
  pc::Intr(0x10, r);
}

HoldState hold;

void HoldFrame() {
  screen::WaitRetrace();
  ShowHoldFrame(*workBuffer, screen::Display(), hold);
}

// The pages over and over, until an Escape test succeeds.
void RunShow() {
  for (;;) {
    for (int k = 0; k < kPageLines; ++k) {
      const int i = firstLine + k;
      ZoomInLine(linePositions[i].x, linePositions[i].y, textLines.lines[i].View(), *workBuffer);
      // Set even after a zoom cut short by Escape: the line then stands from the next frame on.
      shownFlags[i] = true;
    }
    // The zoom drew over the buffer and the display.
    hold.held = false;
    for (int frame = 0; frame < kHoldFrames; ++frame) {
      if (EscapePressed()) return;
      HoldFrame();
    }
    firstLine = static_cast<int16_t>(firstLine + kPageLines);
    if (firstLine == textLines.count) {
      firstLine = 0;
      for (int i = 0; i < textLines.count; ++i) shownFlags[i] = false;
    }
    if (EscapePressed()) return;
  }
}

}  // namespace

bool EscapePressed() { return pc::In8(kKeyboardData) == kEscapeMake; }

screen::Box ComposeHoldFrame(screen::FrameBuffer& buffer) {
  StartFrame(buffer);
  const screen::Box object = DrawObject(buffer);
  DrawShownLines(buffer);
  return object;
}

void ShowHoldFrame(screen::FrameBuffer& buffer, screen::FrameBuffer& display, HoldState& state) {
  if (!state.held) {
    state.object = ComposeHoldFrame(buffer);
    state.held = true;
    screen::CopyBuffer(buffer, display);
    if (!state.lines) state.lines = std::make_unique<screen::FrameBuffer>();
    screen::ClearBuffer(*state.lines, 0);
    DrawShownLines(*state.lines);
    return;
  }
  // Outside the last object and the new one the buffer holds the logo and the lines as they
  // stay; inside, the lines go over the object again.
  RestartFrame(buffer, state.object);
  const screen::Box object = DrawObject(buffer);
  screen::Box changed = object;
  changed.Include(state.object);
  screen::CoverWith(*state.lines, changed, buffer);
  screen::CopyBox(buffer, display, changed);
  state.object = object;
}

namespace {
constexpr int kLogoEnd = kLogoOffset + kLogoBytes;
}  // namespace

void StartFrame(screen::FrameBuffer& buffer) {
  // The logo's bytes are cleared only to be written over, so they are left out of the clear.
  std::memset(buffer.pixels, 0, kLogoOffset);
  std::memcpy(buffer.pixels + kLogoOffset, kLogoImage.data(), kLogoBytes);
  std::memset(buffer.pixels + kLogoEnd, 0, screen::kFrameBytes - kLogoEnd);
}

void RestartFrame(screen::FrameBuffer& buffer, const screen::Box& box) {
  if (box.Empty()) return;
  const int n = box.right - box.left + 1;
  for (int y = box.top; y <= box.bottom; ++y) {
    // The row's bytes before the logo, in it and after it.
    const int from = screen::kWidth * y + box.left, to = from + n;
    const int logoFrom = std::clamp(kLogoOffset, from, to), logoTo = std::clamp(kLogoEnd, from, to);
    std::memset(buffer.pixels + from, 0, static_cast<size_t>(logoFrom - from));
    if (logoFrom < logoTo) {
      std::memcpy(buffer.pixels + logoFrom, kLogoImage.data() + (logoFrom - kLogoOffset),
                  static_cast<size_t>(logoTo - logoFrom));
    }
    std::memset(buffer.pixels + logoTo, 0, static_cast<size_t>(to - logoTo));
  }
}

int IntroAMain() {
  static_assert(kLogoImage.size() == kLogoBytes);
  BuildTrigTables();

  const std::string file = pc::OwnFile();
  std::string error;
  uint32_t meshBytes = 0;
  const uint32_t base = scene::TextBaseOffset();
  if (!scene::ReadMesh(file, base, ObjectMesh, meshBytes, error) ||
      !scene::ReadTextLines(file, base + meshBytes, textLines, linePositions, error)) {
    pc::RunError(pc::kRunErrorDiskRead, file + ": " + error);
  }
  // The pages step through the table eight lines at a time and start over only when they
  // meet the count exactly; any other count would run them past the table's end.
  if (textLines.count % kPageLines != 0) {
    pc::RunError(pc::kRunErrorDiskRead, file + ": line count " + std::to_string(textLines.count) +
                                            " does not fill whole pages of " + std::to_string(kPageLines));
  }
  pc::WriteLn(std::to_string(base + meshBytes));
  music::SetupSound(kMixRate10, kSongModule.data(), kSongModule.size());

  SetVideoMode(0x0013);
  // From here the sound driver's interrupts make the music; the frames never call the
  // player. Without a started player this runs the silent driver.
  music::StartOutput();
  screen::LoadPalette(kStoredPalette, palette);
  screen::UnpackFont(kFontBlock);
  workBuffer = &screen::NewFrameBuffer();
  SetUpColours();

  RunShow();

  SetVideoMode(0x0003);
  screen::ShowExitScreen(kExitScreen);
  pc::Out8(kKeyboardData, 0);
  // The song goes only once its interrupts are stopped.
  music::StopOutput();
  music::FreeModule();
  return 0;
}

}  // namespace intro_a
