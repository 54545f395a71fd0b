#pragma once
// The interrupt vectors of the hardware lines, read and written through DOS (int 21h
// functions 35h and 25h), as the library's drivers and output switching do; and the
// primary controller's end-of-interrupt mode, which the older build's timer drivers
// switch to automatic while they play.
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

// Initialises the primary controller again as the BIOS did (vectors from 8, the cascade
// on line 2), with automatic end-of-interrupt or without. Its mask comes out clear.
void SetPrimaryAutoEoi(bool on);

}  // namespace music::inline MUSIC_BUILD
