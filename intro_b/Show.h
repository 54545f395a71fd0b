#pragma once
// intro_b's program-wide state and the pieces that its frames are made of.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "formats/Scene.h"
#include "screen/FrameBuffer.h"

namespace intro_b {

inline constexpr int kLineCapacity = 35;
inline constexpr int kPageLines = 9;
inline constexpr int16_t kPageFrames = 1500;
inline constexpr int kLogoOffset = 48060;  // row 150, column 60
inline constexpr int kLogoBytes = 14639;
inline constexpr int kZoomFrames = 40;
inline constexpr int kStarCount = 500;
inline constexpr int kSwayEntries = 640;
inline constexpr int kSwayPeriod = 512;

// Colours the show sets over the stored palette: the text's shadow, the grey ramp of the
// stars (191 black, 192 brightest, 254 darkest) and the text, which shares 254 for its rim.
inline constexpr uint8_t kShadowColour = 190;
inline constexpr uint8_t kRampFirst = 191;
inline constexpr uint8_t kTextColour = 255;

// y * 320 for every row, for the two effects that look rows up.
inline constexpr std::array<uint16_t, screen::kHeight> kRowStart = [] {
  std::array<uint16_t, screen::kHeight> rows{};
  for (int y = 0; y < screen::kHeight; ++y) rows[y] = static_cast<uint16_t>(y * screen::kWidth);
  return rows;
}();

extern screen::FrameBuffer* backgroundBuffer;
extern screen::FrameBuffer* workBuffer;
extern scene::TextLineTable<kLineCapacity> textLines;

// The page being shown, frames into it, how far its lines have slid in, and where each
// of its lines starts.
extern int16_t PageStart;
extern int16_t PageTimer;
extern int16_t SlideOffset;
extern std::array<uint8_t, kPageLines> LineStartX;

struct Star {
  int16_t x, y, z;
};
extern std::array<Star, kStarCount> stars;
extern std::array<int16_t, kSwayEntries> StarSwayTable;

// The field's sway: three angles 0..511 and the offsets they give.
struct Sway {
  int16_t a1, a2, a3;
  int16_t offX, offY, offZ;
};
extern Sway sway;

// --- the effects -------------------------------------------------------------------------

// `destination` becomes a view of `source` turned by `angle` (radians) and shrunk by
// `zoom` about (160, 160); what falls outside the source is colour 0.
void RotoZoom(const screen::FrameBuffer& source, screen::FrameBuffer& destination, double zoom, double angle);

void BuildStarSwayTable();
// Angles to 0, the sway table built, and the 500 stars placed by the run time's generator.
void InitStars();
// One frame on for the sway.
void MoveStars();
// Each star on screen, on black pixels whose right neighbour is black too.
void DrawStars(screen::FrameBuffer& buffer);

// Line k of the page; empty past the end of the table.
std::string_view PageLine(int k);
void SetLineStarts();
// The nine lines, even ones SlideOffset short of 320 columns right of their places, odd
// ones as far left, with their shadows.
void DrawPageLines(screen::FrameBuffer& buffer);

// --- the main sequence -------------------------------------------------------------------

// Frame steps 5 and 6: the page timer and the page, then the slide.
void AdvancePage();
// Frame step 7: the text and shadow colours for the page timer.
void FadeTextColours();
// The background with the page's lines on it, kept while they stand still, as they do
// for most of a page: a frame whose lines are where the last one's were takes this picture
// rather than drawing them again. It holds only while the background, the lines' table
// and the font stay as they were, as they do through the main sequence.
struct LinesPicture {
  bool seen = false;  // page, slide and starts are the last frame's
  bool kept = false;  // and picture holds its lines
  int16_t page = 0, slide = 0;
  std::array<uint8_t, kPageLines> starts{};
  std::unique_ptr<screen::FrameBuffer> picture;
};

// A frame's picture in the work buffer: everything but the wait and the copy to the
// display, the music's polls included; with `lines`, the background and its lines from
// there while they stand still.
void ComposeFrame(screen::FrameBuffer& buffer, LinesPicture* lines = nullptr);

// The main sequence; returns the exit code.
int IntroBMain();

}  // namespace intro_b
