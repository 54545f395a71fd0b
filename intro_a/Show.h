#pragma once
// intro_a's program-wide state and the pieces that its frames are made of.
#include <cstdint>
#include <memory>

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

// StartFrame's bytes inside `box` alone.
void RestartFrame(screen::FrameBuffer& buffer, const screen::Box& box);

// A hold frame's picture: the logo, the object one degree on, the page's shown lines.
// Returns the object's box.
screen::Box ComposeHoldFrame(screen::FrameBuffer& buffer);

// What one hold frame leaves for the next of the same page: whether the buffer and the
// display hold its picture, and where its object is.
struct HoldState {
  bool held = false;
  screen::Box object;
  // The shown lines alone, drawn over 0 when the state is taken up: where they are not 0
  // they are what the lines leave in any frame.
  std::unique_ptr<screen::FrameBuffer> lines;
};

// ComposeHoldFrame into `buffer` and the copy of it to `display`. The hold frames of one
// page differ only where the object moves, as the lines stay: after the first, the start
// picture goes back only where the last object was, the lines go over only what that
// object or the new one covers, and only that is copied. A state that is not held (as at
// the start of each page's hold) does the whole frame and takes the page's lines.
void ShowHoldFrame(screen::FrameBuffer& buffer, screen::FrameBuffer& display, HoldState& state);

// The main sequence; returns the exit code.
int IntroAMain();

}  // namespace intro_a
