#include "intro_a/TextPages.h"

#include "intro_a/Object.h"
#include "intro_a/Show.h"
#include "screen/Font.h"

namespace intro_a {

void DrawShownLines(screen::FrameBuffer& buffer) {
  for (int k = 0; k < kPageLines; ++k) {
    const int i = firstLine + k;
    if (i < 0 || i >= textLines.count || !shownFlags[i]) continue;
    screen::intro_a::DrawText(linePositions[i].x, linePositions[i].y, textLines.lines[i].View(), 0, buffer);
  }
}

void ZoomInLine(int16_t x, int16_t y, std::string_view text, screen::FrameBuffer& buffer) {
  for (int z = kZoomStart; z >= 0; --z) {
    StartFrame(buffer);
    DrawObject(buffer);
    screen::intro_a::DrawText(static_cast<int16_t>(x - z * z), y, text, static_cast<uint8_t>(z), buffer);
    // Lines already in place cover the zooming one.
    DrawShownLines(buffer);
    if (EscapePressed()) return;
    screen::WaitRetrace();
    screen::CopyBuffer(buffer, screen::Display());
  }
}

}  // namespace intro_a
