#pragma once
// intro_a's program-wide state and the pieces that its frames are made of.
#include <cstdint>

#include "formats/Scene.h"
#include "screen/FrameBuffer.h"

namespace intro_a {

inline constexpr int kLineCapacity = 135;
inline constexpr int kLogoOffset = 3180;  // column 300 of row 9
inline constexpr int kLogoBytes = 20480;
inline constexpr int kHoldFrames = 701;
inline constexpr int kPageLines = 8;

extern screen::FrameBuffer* workBuffer;
extern scene::TextLineTable<kLineCapacity> textLines;
extern scene::LinePosition linePositions[scene::kMaxLines];
extern bool shownFlags[scene::kMaxLines];
extern int16_t firstLine;

// Reads port 60h once: true while the last key event is the press of Escape.
bool EscapePressed();

// The start of every frame: the logo's 20480 bytes at its offset and 0 in every other byte.
void StartFrame(screen::FrameBuffer& buffer);

// A hold frame's picture: the logo, the object one degree on, the page's shown lines.
void ComposeHoldFrame(screen::FrameBuffer& buffer);

// The main sequence; returns the exit code.
int IntroAMain();

}  // namespace intro_a
