// Arbitrary bytes as a font block: UnpackFont must take only whole records, and what it
// builds must be safe to draw with every program's text and glyph routines, near the
// edges of the frame as well as inside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "FuzzSupport.h"
#include "pc/Machine.h"
#include "screen/Font.h"

namespace {

pc::Machine& FuzzMachine() { return fuzzsupport::FuzzMachine(false); }

void Require(bool condition, const char* promise) {
  if (!condition) fuzzsupport::BrokenPromise("fuzz_font", promise);
}

// Every code once, so each slot the block filled is drawn.
const std::string& AllCodes() {
  static const std::string text = [] {
    std::string s;
    for (int c = 1; c < 256; ++c) s += static_cast<char>(c);
    return s;
  }();
  return text;
}

screen::FrameBuffer frame;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc::Machine& machine = FuzzMachine();
  // The glyphs of the last input stay on the run time's heap, which only grows.
  static const uint32_t heapStart = machine.heapNext;
  machine.heapNext = heapStart;
  // Each record takes at most its own bytes of heap, the filled-in space at most as many
  // as the largest record: a block under a third of the heap always fits.
  if (size > (machine.heapEnd - heapStart) / 3) return -1;

  (void)screen::UnpackFont(std::span<const uint8_t>(data, size));
  Require(screen::glyphTable[' '].loaded, "the space is always there");
  for (const screen::Glyph& g : screen::glyphTable)
    Require(!g.loaded || g.pixels != nullptr, "loaded glyphs have pixels");

  const std::string& text = AllCodes();
  struct Place {
    int16_t x, y;
  };
  for (const Place& p : {Place{-40, -20}, Place{0, 0}, Place{150, 90}, Place{310, 195}}) {
    screen::intro_a::DrawText(p.x, p.y, text, 0, frame);
    screen::intro_a::DrawText(p.x, p.y, text, 3, frame);
    screen::intro_b::DrawText(p.x, p.y, text, 1, frame);
    screen::intro_c::DrawText(p.x, p.y, text, 0, frame, 7);
    screen::intro_c::DrawText(p.x, p.y, text, 1, frame, 0xFFF0);
    screen::intro_c::DrawText(p.x, p.y, text, 5, frame, 7);
    screen::intro_c::DrawGlyph(p.x, p.y, 'A', frame, 16);
    screen::intro_a::DrawGlyph(p.x, p.y, 'A', frame, 1);
  }
  return 0;
}
