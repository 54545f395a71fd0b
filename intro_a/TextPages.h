#pragma once
// The zooming text pages: each line of a page comes in from huge blocky letters to its
// place while the lines already in place stay on screen.
#include <cstdint>
#include <string_view>

#include "screen/FrameBuffer.h"

namespace intro_a {

// The first frame's zoom; the line lands at zoom 0, 31 frames later.
inline constexpr uint8_t kZoomStart = 30;

// The lines of the current page whose shown flag is set, in index order, at zoom 0.
void DrawShownLines(screen::FrameBuffer& buffer);

// Plays the zoom of one line into `buffer` and the display. Each frame is drawn first and
// then shown at the next retrace; an Escape test that succeeds ends the zoom before the
// frame it was made in is shown.
void ZoomInLine(int16_t x, int16_t y, std::string_view text, screen::FrameBuffer& buffer);

}  // namespace intro_a
