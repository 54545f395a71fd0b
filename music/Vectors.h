#pragma once
// The interrupt vectors of the hardware lines, read and written through DOS (int 21h
// functions 35h and 25h), as the library's drivers and output switching do.
#include <cstdint>

#include "Variant.h"
#include "pc/Interrupts.h"

namespace music::inline MUSIC_BUILD {

// The vector that line 0..15 raises: 8..15 for lines 0..7, 70h..77h for lines 8..15.
constexpr uint8_t VectorOfLine(uint8_t line) {
  return static_cast<uint8_t>(line < 8 ? 0x08 + line : 0x70 + (line - 8));
}

pc::FarPointer GetVector(uint8_t number);
void SetVector(uint8_t number, pc::FarPointer address);
// Puts a routine on a vector.
void InstallVector(uint8_t number, pc::Routine routine);

}  // namespace music::inline MUSIC_BUILD
