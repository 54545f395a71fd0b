#pragma once
// What the monitor shows of the 80x25 colour text screen: each cell an 8x16 code page 437
// glyph in its attribute's colours, blinking cells and the cursor as the VGA blinks them.
// No platform type, so the window and the web page draw the same picture.
#include <array>
#include <cstdint>
#include <vector>

#include "pc/Vga.h"

namespace host {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;
inline constexpr int kTextPictureWidth = pc::kTextColumns * kGlyphWidth;  // 640
inline constexpr int kTextPictureHeight = pc::kTextRows * kGlyphHeight;   // 400

// The VGA's blink counter: the cursor turns every 8 refreshes, blinking characters every
// 16; both start visible.
constexpr bool CursorVisibleAt(uint64_t frame) { return (frame / 8) % 2 == 0; }
constexpr bool BlinkingVisibleAt(uint64_t frame) { return (frame / 16) % 2 == 0; }

struct TextView {
  const uint8_t* cells = nullptr;                      // 80x25 (character, attribute) pairs, as at B800:0000
  const std::array<pc::DacEntry, 256>* dac = nullptr;  // colour c is DAC entry c
  int cursorRow = 0, cursorColumn = 0;                 // off the screen: no cursor
  uint64_t frame = 0;                                  // the refresh shown, for blinking
};

// Fills `out` with 640x400 0x00RRGGBB words, rows top to bottom. Attribute bit 7 makes a
// cell blink (its background then has the low three bits only); the cursor is the two
// bottom scan lines of its cell in the cell's foreground colour. The first form writes rows
// `pitch` words apart into `out` (a window's own buffer, say); with `aroundCache` past the
// processor's cache, for a buffer another process reads.
void TextModeWords(const TextView& view, uint32_t* out, size_t pitch, bool aroundCache = false);
void TextModeWords(const TextView& view, std::vector<uint32_t>& out);

// The same picture as 8-bit RGB, three bytes a pixel, for PNG files.
std::vector<uint8_t> TextModePicture(const TextView& view);

}  // namespace host
