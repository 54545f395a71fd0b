#include "Dos.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>

#include "Bios.h"
#include "Clock.h"

namespace pc {
namespace {

// A memory control block: 'M' (more follow) or 'Z' (last), owner PSP (0 = free), size.
struct Mcb {
  uint8_t type;
  uint16_t owner;
  uint16_t size;
};

Mcb ReadMcb(const Memory& m, uint16_t seg) {
  const uint32_t a = Physical(seg, 0);
  return {m.Read8(a), m.Read16(a + 1), m.Read16(a + 3)};
}

void WriteMcb(Memory& m, uint16_t seg, const Mcb& b) {
  const uint32_t a = Physical(seg, 0);
  m.Write8(a, b.type);
  m.Write16(a + 1, b.owner);
  m.Write16(a + 3, b.size);
}

bool ValidType(uint8_t t) { return t == 'M' || t == 'Z'; }

// The time of day runs on the BIOS tick count: 65536 timer clocks a tick.
constexpr uint64_t kClocksPerTick = 65536;

}  // namespace

// DOS's own work on the chain, between an unguarded and a guarded arena.
class ArenaAccess {
public:
  explicit ArenaAccess(Dos& dos) : dos_(dos) { dos_.Unguard(); }
  ~ArenaAccess() { dos_.Guard(); }
  ArenaAccess(const ArenaAccess&) = delete;
  ArenaAccess& operator=(const ArenaAccess&) = delete;

private:
  Dos& dos_;
};

void Dos::Unguard() {
  if (!layout_.guardArena) return;
  const uint32_t first = Physical(arenaFirst_, 0);
  ASAN_UNPOISON_MEMORY_REGION(memory_.At(first), Physical(layout_.memoryTop, 0) - first);
}

void Dos::Guard() {
  if (!layout_.guardArena || !CheckChain()) return;
  for (uint32_t seg = arenaFirst_; seg < layout_.memoryTop;) {
    const Mcb b = ReadMcb(memory_, static_cast<uint16_t>(seg));
    const size_t poisoned = b.owner == 0 ? 16 * (1u + b.size) : 16;
    ASAN_POISON_MEMORY_REGION(memory_.At(Physical(static_cast<uint16_t>(seg), 0)), poisoned);
    seg += 1u + b.size;
  }
}

Dos::Dos(Memory& memory, const DosLayout& layout)
    : memory_(memory),
      layout_(layout),
      arenaFirst_(static_cast<uint16_t>(layout.heapSegment + layout.heapParagraphs)) {
  WriteMcb(memory_, arenaFirst_, {'Z', 0, static_cast<uint16_t>(layout_.memoryTop - arenaFirst_ - 1)});
  Guard();
}

static_assert(kMinMemoryKilobytes * 1024 / 16 > DosLayout{}.heapSegment, "the arena's control block must fit");

DosLayout LayoutWithMemory(uint32_t kilobytes) {
  DosLayout layout;
  const uint32_t kb = std::clamp(kilobytes, kMinMemoryKilobytes, kMaxMemoryKilobytes);
  layout.memoryTop = static_cast<uint16_t>(kb * 1024 / 16);
  const uint32_t room = layout.memoryTop - layout.heapSegment - 1u;  // less the arena's control block
  layout.heapParagraphs = static_cast<uint16_t>(std::min<uint32_t>(layout.heapParagraphs, room));
  return layout;
}

void Dos::SetUpProcess(const std::vector<std::string>& environment, const std::string& programPath,
                       const std::string& commandTail) {
  const uint32_t envBase = Physical(layout_.environmentSegment, 0);
  const uint32_t envSize = static_cast<uint32_t>(layout_.environmentParagraphs) * 16;
  const uint32_t tailRoom = 2 + static_cast<uint32_t>(programPath.size()) + 1;
  uint32_t p = envBase;
  for (const std::string& entry : environment) {
    // Keep room for this entry's NUL, the block's closing NUL and the path.
    if (entry.empty() || p - envBase + entry.size() + 2 + tailRoom > envSize) continue;
    for (char c : entry) memory_.Write8(p++, static_cast<uint8_t>(c));
    memory_.Write8(p++, 0);
  }
  memory_.Write8(p++, 0);
  memory_.Write16(p, 1);
  p += 2;
  for (char c : programPath.substr(0, envSize - (p - envBase) - 1)) memory_.Write8(p++, static_cast<uint8_t>(c));
  memory_.Write8(p, 0);

  const uint32_t psp = Physical(layout_.pspSegment, 0);
  for (uint32_t i = 0; i < 256; ++i) memory_.Write8(psp + i, 0);
  memory_.Write8(psp + 0, 0xCD);  // INT 20h, as DOS puts there
  memory_.Write8(psp + 1, 0x20);
  memory_.Write16(psp + 2, layout_.memoryTop);
  memory_.Write16(psp + 0x2C, layout_.environmentSegment);
  const std::string tail = commandTail.substr(0, 126);
  memory_.Write8(psp + 0x80, static_cast<uint8_t>(tail.size()));
  for (size_t i = 0; i < tail.size(); ++i)
    memory_.Write8(psp + 0x81 + static_cast<uint32_t>(i), static_cast<uint8_t>(tail[i]));
  memory_.Write8(psp + 0x81 + static_cast<uint32_t>(tail.size()), 0x0D);
}

bool Dos::CheckChain() const {
  uint32_t seg = arenaFirst_;
  while (seg < layout_.memoryTop) {
    const Mcb b = ReadMcb(memory_, static_cast<uint16_t>(seg));
    if (!ValidType(b.type)) return false;
    if (b.type == 'Z') return seg + 1 + b.size == layout_.memoryTop;
    seg += 1u + b.size;
  }
  return false;
}

void Dos::Coalesce() {
  uint16_t seg = arenaFirst_;
  for (;;) {
    Mcb b = ReadMcb(memory_, seg);
    if (b.type == 'Z') return;
    const auto next = static_cast<uint16_t>(seg + 1 + b.size);
    const Mcb n = ReadMcb(memory_, next);
    if (b.owner == 0 && n.owner == 0) {
      b.type = n.type;
      b.size = static_cast<uint16_t>(b.size + 1 + n.size);
      WriteMcb(memory_, seg, b);
    } else {
      seg = next;
    }
  }
}

bool Dos::Allocate(uint16_t paragraphs, uint16_t& segmentOrError, uint16_t& largest) {
  const ArenaAccess access(*this);
  largest = 0;
  if (!CheckChain()) {
    segmentOrError = kDosErrorArenaTrashed;
    return false;
  }
  Coalesce();
  for (uint16_t seg = arenaFirst_;;) {
    Mcb b = ReadMcb(memory_, seg);
    if (b.owner == 0) {
      if (b.size >= paragraphs) {
        if (b.size > paragraphs) {
          const auto rest = static_cast<uint16_t>(seg + 1 + paragraphs);
          WriteMcb(memory_, rest, {b.type, 0, static_cast<uint16_t>(b.size - paragraphs - 1)});
          b.type = 'M';
          b.size = paragraphs;
        }
        b.owner = layout_.pspSegment;
        WriteMcb(memory_, seg, b);
        segmentOrError = static_cast<uint16_t>(seg + 1);
        return true;
      }
      largest = std::max(largest, b.size);
    }
    if (b.type == 'Z') break;
    seg = static_cast<uint16_t>(seg + 1 + b.size);
  }
  segmentOrError = kDosErrorInsufficientMemory;
  return false;
}

bool Dos::Free(uint16_t segment, uint16_t& error) {
  const ArenaAccess access(*this);
  if (!CheckChain()) {
    error = kDosErrorArenaTrashed;
    return false;
  }
  for (uint16_t seg = arenaFirst_;;) {
    Mcb b = ReadMcb(memory_, seg);
    if (seg + 1 == segment && b.owner != 0) {
      b.owner = 0;
      WriteMcb(memory_, seg, b);
      return true;
    }
    if (b.type == 'Z') break;
    seg = static_cast<uint16_t>(seg + 1 + b.size);
  }
  error = kDosErrorInvalidBlock;
  return false;
}

bool Dos::Resize(uint16_t segment, uint16_t paragraphs, uint16_t& error, uint16_t& largest) {
  const ArenaAccess access(*this);
  largest = 0;
  if (!CheckChain()) {
    error = kDosErrorArenaTrashed;
    return false;
  }
  for (uint16_t seg = arenaFirst_;;) {
    Mcb b = ReadMcb(memory_, seg);
    if (seg + 1 == segment && b.owner != 0) {
      // Take in the free blocks that follow, then cut back to the size asked for.
      while (b.type == 'M') {
        const auto next = static_cast<uint16_t>(seg + 1 + b.size);
        const Mcb n = ReadMcb(memory_, next);
        if (n.owner != 0) break;
        b.type = n.type;
        b.size = static_cast<uint16_t>(b.size + 1 + n.size);
      }
      if (b.size < paragraphs) {
        largest = b.size;
        WriteMcb(memory_, seg, b);
        error = kDosErrorInsufficientMemory;
        return false;
      }
      if (b.size > paragraphs) {
        const auto rest = static_cast<uint16_t>(seg + 1 + paragraphs);
        WriteMcb(memory_, rest, {b.type, 0, static_cast<uint16_t>(b.size - paragraphs - 1)});
        b.type = 'M';
        b.size = paragraphs;
      }
      WriteMcb(memory_, seg, b);
      return true;
    }
    if (b.type == 'Z') break;
    seg = static_cast<uint16_t>(seg + 1 + b.size);
  }
  error = kDosErrorInvalidBlock;
  return false;
}

void Dos::GetTime(Regs& r) const {
  const uint64_t hundredths = BiosTicks(memory_) * kClocksPerTick * 100 / kPitHz;
  r.cx = static_cast<uint16_t>((hundredths / 360000) << 8 | (hundredths / 6000) % 60);
  r.dx = static_cast<uint16_t>(((hundredths / 100) % 60) << 8 | hundredths % 100);
}

void Dos::SetTime(Regs& r) {
  const uint32_t hours = r.cx >> 8, minutes = r.cx & 0xFF, seconds = r.dx >> 8, hundredths = r.dx & 0xFF;
  if (hours > 23 || minutes > 59 || seconds > 59 || hundredths > 99) {
    r.SetAl(0xFF);
    return;
  }
  const uint64_t of = ((hours * 60 + minutes) * 60 + seconds) * 100ull + hundredths;
  // To the nearest tick, so that reading the time back gives what was set, to the tick.
  const uint64_t ticks = (of * kPitHz + kClocksPerTick * 50) / (kClocksPerTick * 100);
  SetBiosTicks(memory_, static_cast<uint32_t>(std::min<uint64_t>(ticks, kTicksPerDay - 1)));
  r.SetAl(0);
}

void Dos::Int21(Regs& r) {
  uint16_t a = 0, largest = 0;
  switch (r.ah()) {
    case 0x2C: GetTime(r); break;
    case 0x2D: SetTime(r); break;
    case 0x48:
      r.carry = !Allocate(r.bx, a, largest);
      r.ax = a;
      if (r.carry) r.bx = largest;
      break;
    case 0x49:
      r.carry = !Free(r.es, a);
      if (r.carry) r.ax = a;
      break;
    case 0x4A:
      r.carry = !Resize(r.es, r.bx, a, largest);
      if (r.carry) {
        r.ax = a;
        r.bx = largest;
      }
      break;
    case 0x62:
      r.bx = layout_.pspSegment;
      r.carry = false;
      break;
    default:
      r.ax = kDosErrorInvalidFunction;
      r.carry = true;
      break;
  }
}

}  // namespace pc
