#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Memory.h"
#include "Regs.h"

namespace pc {

// DOS error codes of the memory functions.
inline constexpr uint16_t kDosErrorInvalidFunction = 1;
inline constexpr uint16_t kDosErrorArenaTrashed = 7;
inline constexpr uint16_t kDosErrorInsufficientMemory = 8;
inline constexpr uint16_t kDosErrorInvalidBlock = 9;

// Where DOS put things in conventional memory. The run-time heap sits between the program
// image and the free arena, as a program that shrank its block to its heap size leaves it.
struct DosLayout {
  uint16_t environmentSegment = 0x0060;
  uint16_t environmentParagraphs = 0x0800;  // 32 KiB, the DOS limit
  uint16_t pspSegment = 0x0860;
  uint16_t heapSegment = 0x1870;          // after a 64 KiB program image
  uint16_t heapParagraphs = 0x4000;       // 256 KiB
  uint16_t memoryTop = kConventionalTop;  // first segment past conventional memory
  // Under AddressSanitizer, poison what the arena hands to no one (its control blocks and
  // free blocks), so that a program running out of a block it was given is caught at the
  // access, although the arena is one allocation of the host's. Off for tests that
  // overrun a block on purpose to see what DOS makes of it; nothing without the sanitizer.
  bool guardArena = false;
};

// Conventional memory a machine can have: room for the environment, the PSP, the program
// image and DOS's one memory control block, up to 640 KiB.
inline constexpr uint32_t kMinMemoryKilobytes = 98;
inline constexpr uint32_t kMaxMemoryKilobytes = 640;

// The layout of a machine with `kilobytes` of conventional memory (kMinMemoryKilobytes
// to kMaxMemoryKilobytes). The run time's heap keeps its size while there is room for it;
// with less, it takes what is left, as a program loaded into too small a block gets a
// smaller heap, and DOS's arena keeps only its control block.
DosLayout LayoutWithMemory(uint32_t kilobytes);

// The program segment prefix, the environment block and memory allocation in paragraphs
// through a chain of memory control blocks, kept in the arena itself like DOS keeps them.
class Dos {
public:
  Dos(Memory& memory, const DosLayout& layout);

  // Builds the environment block ("NAME=value" strings in order, an empty one, the count 1
  // and the program's path) and the PSP with its command tail. Entries that do not fit in
  // the block are left out, as DOS has no room for them either.
  void SetUpProcess(const std::vector<std::string>& environment, const std::string& programPath,
                    const std::string& commandTail);

  // Function 48h: on success the segment of the block; on failure an error code and, for
  // error 8, the largest block that is free.
  bool Allocate(uint16_t paragraphs, uint16_t& segmentOrError, uint16_t& largest);
  // Function 49h.
  bool Free(uint16_t segment, uint16_t& error);
  // Function 4Ah.
  bool Resize(uint16_t segment, uint16_t paragraphs, uint16_t& error, uint16_t& largest);

  // Functions 2Ch and 2Dh: the time of day, kept as the BIOS tick count, so that it runs
  // with the timer interrupt. Setting it changes only the virtual PC's clock.
  void GetTime(Regs& r) const;
  void SetTime(Regs& r);

  // Interrupt 21h for the functions above and 62h (get PSP).
  void Int21(Regs& r);

  const DosLayout& Layout() const { return layout_; }
  uint16_t ArenaFirst() const { return arenaFirst_; }

private:
  bool CheckChain() const;
  void Coalesce();
  // Unguard before DOS itself reads or writes the chain, Guard once it is done.
  void Unguard();
  void Guard();
  friend class ArenaAccess;

  Memory& memory_;
  DosLayout layout_;
  uint16_t arenaFirst_;  // segment of the first memory control block
};

}  // namespace pc
