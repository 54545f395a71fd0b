#pragma once
#include <array>
#include <cstdint>

namespace screen {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
inline constexpr int kFrameBytes = kWidth * kHeight;

// 320x200 palette indices, row-major: (x, y) at 320*y + x. Mode 13h memory has the same
// layout, so the display is one of these too.
struct FrameBuffer {
  uint8_t pixels[kFrameBytes];
};

struct Rgb {
  uint8_t red, green, blue;  // 0..63
};
using Palette = std::array<Rgb, 256>;
// The 768 bytes built into a program: red, green, blue of entry 0, then entry 1, ...
using StoredPalette = std::array<uint8_t, 768>;

// Columns left..right of rows top..bottom; empty while right < left.
struct Box {
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  bool Empty() const { return right < left; }
  // Grows to hold `other` as well.
  void Include(const Box& other) {
    if (other.Empty()) return;
    left = left < other.left ? left : other.left;
    top = top < other.top ? top : other.top;
    right = right > other.right ? right : other.right;
    bottom = bottom > other.bottom ? bottom : other.bottom;
  }
};

// Mode 13h video memory at A000:0000 of the current machine.
FrameBuffer& Display();

// A buffer from the run time's heap, taken once and never given back; ends the program
// with the heap-overflow error when the heap has no room.
FrameBuffer& NewFrameBuffer();

// Waits for the leading edge of the next vertical retrace, letting one in progress end.
void WaitRetrace();
void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Copies `stored` into `palette` and sends it, then makes entry 0 dark purple.
void LoadPalette(const StoredPalette& stored, Palette& palette);

void ClearBuffer(FrameBuffer& buffer, uint8_t value);
void CopyBuffer(const FrameBuffer& source, FrameBuffer& destination);
// The bytes of `box` alone, which lies within the buffer.
void CopyBox(const FrameBuffer& source, FrameBuffer& destination, const Box& box);

}  // namespace screen
