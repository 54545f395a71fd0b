#pragma once
// The VESA BIOS Extension's controller query (interrupt 10h, AX=4F00h): the virtual PC's
// video BIOS answers it as a VBE 2.0 adapter of our own.
#include <cstdint>

#include "Memory.h"
#include "Regs.h"

namespace pc {

inline constexpr uint16_t kVbeVersion = 0x0200;
inline constexpr char kVbeOemName[] = "Intros Virtual PC VGA";

// Where the video BIOS keeps the strings and the mode list the block points to.
inline constexpr uint16_t kVideoBiosSegment = 0xC000;

// Interrupt 10h with AH=4Fh. AL=00h fills the 256-byte information block at ES:DI and
// returns AX=004Fh; every other function returns AX=014Fh (supported, failed).
void VbeService(Memory& memory, Regs& r);

}  // namespace pc
