#pragma once
// intro_c's program-wide state and the pieces that its frames are made of.
#include <array>
#include <cstdint>
#include <string_view>

#include "formats/Scene.h"
#include "screen/FrameBuffer.h"

namespace intro_c {

inline constexpr int kLineCapacity = 40;
inline constexpr int kPageLines = 6;
inline constexpr int kCurveDots = 45;
inline constexpr int kWobblePeriod = 155;
inline constexpr int kWobbleEntries = 361;

// The word on the command line that switches the hidden lines on, exactly as written.
inline constexpr const char* kHiddenWord = "MAPLE";

// Where the letters of a page stand: far apart at first, 7 when the page is held still.
inline constexpr int16_t kFirstSpread = 279;
inline constexpr int16_t kHeldSpread = 7;
inline constexpr int16_t kScatteredSpread = 311;
inline constexpr int16_t kHoldFrames = 250;
inline constexpr int16_t kFlashPeriod = 150;

// LineState's values.
inline constexpr int16_t kClosingIn = 0;
inline constexpr int16_t kSpreadingOut = 1;
inline constexpr int16_t kHolding = 3;

extern screen::FrameBuffer* workBuffer;
extern screen::FrameBuffer* backdropBuffer;
extern scene::TextLineTable<kLineCapacity> textLines;

extern int16_t PageStart;
extern int16_t LetterSpread;
extern int16_t LineState;
extern int16_t HoldTimer;
extern int16_t FlashCounter;

// Which sixteen-byte blocks of each row the last frame's drawing wrote: bit b of row y for
// its bytes 16b..16b+15. Everywhere else that frame is the backdrop.
using RowBlocks = std::array<uint32_t, screen::kHeight>;
inline constexpr uint32_t kWholeRow = (1u << (screen::kWidth / 16)) - 1;
extern RowBlocks DrawnBlocks;

extern std::array<uint8_t, kWobbleEntries> WobbleTable;
extern int16_t CurveTime;
// The dots the curves show: one more each frame from the start up to all of them.
extern int16_t CurveDots;
extern int16_t WobblePhase;

// --- the effects -------------------------------------------------------------------------

void BuildWobbleTable();
// The logo's silhouette, the title and the band of light, over a buffer of colour 253.
void DrawBackdrop(screen::FrameBuffer& buffer);
// One frame on for the curves, then their dots.
void DrawCurves(screen::FrameBuffer& buffer);
// The six lines of the page at PageStart, LetterSpread pixels apart and off their places.
void DrawScatterLines(screen::FrameBuffer& buffer);

// Marks as whole the rows of `blocks` that `text` drawn at row y may write: from y down by
// its tallest glyph.
void MarkTextRows(int16_t y, std::string_view text, RowBlocks& blocks);

// --- the main sequence -------------------------------------------------------------------

// True when the program's first word is the hidden word; asked anew on every frame.
bool HiddenPartOn();
// The player's poll once for each of `pixels` pixels: the hook the screen's writers run
// before they write.
void PollForPixels(int pixels);
// The twelve hidden lines in place of the stored ones.
void UseHiddenLines();
// Entry 0 black, 1..63 the grey ramp, 64..128 the ramp again, which the DAC's six bits
// make black at 128.
void SetGreyRamp();
// The page and flash state as the show starts.
void ResetShow();
// Step 2 of a frame: the text colours during the first 15 frames of every 150.
void FlashColours();
// Step 4 of a frame: LetterSpread closes in, holds and spreads out, page after page.
void AdvanceLines();
// A frame's picture in the work buffer, from the copy of the backdrop to the hidden line,
// with the flash and the line state machine's step; everything but the wait and the copy
// to the display.
void ComposeFrame(screen::FrameBuffer& buffer);
// ComposeFrame on a buffer that holds the last frame composed (or any picture, while
// DrawnBlocks is all kWholeRow): only the blocks that frame drew are put back from the
// backdrop. Returns the blocks in which the new frame may differ from that last one.
RowBlocks ComposeFrameOver(screen::FrameBuffer& buffer);
// The bytes of `blocks` alone.
void CopyBlocks(const screen::FrameBuffer& source, screen::FrameBuffer& destination, const RowBlocks& blocks);

// Reads port 60h once: true while the last key event is the press of Escape.
bool EscapePressed();

// The main sequence; returns the exit code.
int IntroCMain();

}  // namespace intro_c
