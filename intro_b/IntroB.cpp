#include <cstring>
#include <string>
#include <string_view>

#include "assets/exit_screen.h"
#include "assets/font.h"
#include "assets/intro_b.h"
#include "assets/logo.h"
#include "assets/palette.h"
#include "intro_b/Music.h"
#include "intro_b/Show.h"
#include "pc/Pc.h"
#include "pc/Runtime.h"
#include "pc/Vga.h"
#include "screen/ExitScreen.h"
#include "screen/Font.h"
#include "screen/FrameBuffer.h"

namespace intro_b {

screen::FrameBuffer* backgroundBuffer = nullptr;
screen::FrameBuffer* workBuffer = nullptr;
scene::TextLineTable<kLineCapacity> textLines{};

namespace {

constexpr std::string_view kCodeCredit = "Code ,Font and Logo by Venn/Tide^Kelp";
constexpr std::string_view kMusicCredit = "Music : \"Paper Lanterns\" by Mira Lund, Saltglass & Kelp.";
static_assert(kCodeCredit.size() == 37 && kMusicCredit.size() == 56, "the report centres lines of these lengths");

// The slide runs over the first 319 frames of a page and back over its last 319.
constexpr int16_t kSlideInEnd = 320;
constexpr int16_t kSlideOutStart = 1180;
// The text's fade in and out, and its shadow's, which stops 20 steps darker.
constexpr int16_t kFadeInStart = 100;
constexpr int16_t kFadeOutEnd = 1400;
constexpr int16_t kTextFadeSteps = 63;
constexpr int16_t kShadowFadeSteps = 43;

// What a 386 of the time spent redrawing the 64000 pixels of a zoom frame, about two
// refreshes; the virtual processor does it in no time, and the zoom would not be seen.
constexpr uint64_t kRotoZoomClocks = 2 * pc::kPitHz / pc::kRefreshHz;

screen::Palette palette{};

void SetVideoMode(uint16_t ax) {
  pc::Regs r;
  r.ax = ax;
  pc::Intr(0x10, r);
}

// Start-up steps 1 and 2. False, once the message is out, when the heap has no room.
bool TakeBuffer(screen::FrameBuffer*& buffer) {
  const size_t free = pc::MaxAvail();
  if (free < sizeof(screen::FrameBuffer)) {
    pc::WriteLn("Low Memory " + std::to_string(free));
    return false;
  }
  buffer = &screen::NewFrameBuffer();
  return true;
}

void ReadLines() {
  const std::string file = pc::OwnFile();
  std::string error;
  if (!scene::ReadTextLines(file, scene::TextBaseOffset(), textLines, nullptr, error)) {
    pc::RunError(pc::kRunErrorDiskRead, file + ": " + error);
  }
}

void SetShowColours() {
  // 191 gets 64, which the DAC's six bits show as black; 192 is the brightest grey.
  for (int k = 0; k <= 64; ++k) {
    const auto v = static_cast<uint8_t>(64 - k);
    screen::SetColor(static_cast<uint8_t>(kRampFirst + k), v, v, v);
  }
  // The text and its shadow stay black until the first fade-in.
  screen::SetColor(0, 0, 0, 0);
  screen::SetColor(kTextColour, 0, 0, 0);
  screen::SetColor(kShadowColour, 0, 0, 0);
}

void ZoomIn() {
  for (int zoom = kZoomFrames; zoom >= 1; --zoom) {
    RotoZoom(*backgroundBuffer, *workBuffer, zoom, 0.0);
    pc::Busy(kRotoZoomClocks);
    screen::CopyBuffer(*workBuffer, screen::Display());
  }
}

}  // namespace

void AdvancePage() {
  ++PageTimer;
  if (PageTimer == kPageFrames) {
    PageTimer = 0;
    // Back to the first page when the next would start at the end or past it, so that a
    // table of part of a page at the end still shows each line and nothing beyond.
    PageStart = PageStart + kPageLines >= textLines.count ? int16_t{0} : static_cast<int16_t>(PageStart + kPageLines);
  }
  if (PageTimer > 0 && PageTimer < kSlideInEnd) ++SlideOffset;
  if (PageTimer > kSlideOutStart && PageTimer < kPageFrames) --SlideOffset;
}

void FadeTextColours() {
  const int16_t t = PageTimer;
  const auto blue = [](int v) { return static_cast<uint8_t>(v); };
  if (t > kFadeInStart && t < kFadeInStart + kTextFadeSteps)
    screen::SetColor(kTextColour, 0, 0, blue(t - kFadeInStart));
  if (t > kFadeInStart && t < kFadeInStart + kShadowFadeSteps) {
    screen::SetColor(kShadowColour, 0, 0, blue(t - kFadeInStart));
  }
  if (t > kFadeOutEnd - kTextFadeSteps && t < kFadeOutEnd) screen::SetColor(kTextColour, 0, 0, blue(kFadeOutEnd - t));
  if (t > kFadeOutEnd - kShadowFadeSteps && t < kFadeOutEnd) {
    screen::SetColor(kShadowColour, 0, 0, blue(kFadeOutEnd - t));
  }
}

namespace {

// The background and the page's lines into `buffer`, from `lines` when they stand where
// they stood in the last frame and it holds them.
void BackgroundAndLines(screen::FrameBuffer& buffer, LinesPicture* lines) {
  const bool still = lines != nullptr && lines->seen && lines->page == PageStart && lines->slide == SlideOffset &&
                     lines->starts == LineStartX;
  if (still && lines->kept) {
    screen::CopyBuffer(*lines->picture, buffer);
    return;
  }
  screen::CopyBuffer(*backgroundBuffer, buffer);
  DrawPageLines(buffer);
  if (lines == nullptr) return;
  if (still) {
    // The second frame with the lines in one place keeps them for the frames after it.
    if (!lines->picture) lines->picture = std::make_unique<screen::FrameBuffer>();
    screen::CopyBuffer(buffer, *lines->picture);
    lines->kept = true;
    return;
  }
  *lines = {true, false, PageStart, SlideOffset, LineStartX, std::move(lines->picture)};
}

}  // namespace

void ComposeFrame(screen::FrameBuffer& buffer, LinesPicture* lines) {
  // Before the page timer moves: a new page's first frame still has the old page's
  // starts, unseen, as its lines are at their dimmest and slid out.
  SetLineStarts();
  MoveStars();
  // This build of the player mixes only when asked: these polls keep the music going. They
  // do not touch the buffer, which takes the background once the page has moved on.
  if (sound::MusicEnabled()) {
    for (int i = 0; i < 4; ++i) sound::PollPlayer();
  }
  AdvancePage();
  FadeTextColours();
  BackgroundAndLines(buffer, lines);
  DrawStars(buffer);
}

int IntroBMain() {
  static_assert(kLogoImage.size() == kLogoBytes);
  screen::NoteTextAttribute();
  if (!TakeBuffer(backgroundBuffer)) return 1;
  if (!TakeBuffer(workBuffer)) return 1;
  // The table is read before graphics, so that a broken block is told on the terminal.
  ReadLines();

  pc::WriteLn();
  pc::WriteLn("Press any key to begin....");
  (void)pc::ReadKey();

  SetVideoMode(0x0013);
  screen::ClearBuffer(*backgroundBuffer, 0);
  std::memcpy(backgroundBuffer->pixels + kLogoOffset, kLogoImage.data(), kLogoBytes);
  screen::ClearBuffer(*workBuffer, 0);
  sound::SetupSound(kSongModule.data(), kSongModule.size());
  screen::UnpackFont(kFontBlock);
  screen::LoadPalette(kStoredPalette, palette);
  SetShowColours();
  InitStars();

  ZoomIn();
  if (sound::MusicEnabled()) {
    sound::StartOutput();
    sound::PollPlayer();
  }

  LinesPicture lines;
  do {
    ComposeFrame(*workBuffer, &lines);
    screen::WaitRetrace();
    screen::CopyBuffer(*workBuffer, screen::Display());
  } while (!pc::KeyPressed());

  SetVideoMode(0x0003);
  screen::ShowExitScreen(kExitScreen);
  screen::intro_b::ShowExitReport(sound::ReportedSettings(), {kCodeCredit, kMusicCredit});
  // The music plays on while the report is written.
  if (sound::MusicEnabled()) {
    sound::StopOutput();
    sound::FreeModule();
  }
  return 0;
}

}  // namespace intro_b
