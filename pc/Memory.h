#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pc {

// Real-mode addresses: segment:offset gives a 20-bit physical address (the A20 wrap is
// not modelled; the arena is one megabyte plus the 64 KiB that FFFF:FFFF reaches).
constexpr uint32_t Physical(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
}

inline constexpr uint32_t kMemorySize = 0x110000;
inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kVideoGraphicsSegment = 0xA000;
inline constexpr uint16_t kVideoTextSegment = 0xB800;
inline constexpr uint16_t kConventionalTop = 0xA000;  // 640 KiB

// Conventional memory with physical addresses, so that DMA and page tests see what the
// hardware would.
class Memory {
public:
  Memory() : bytes_(kMemorySize, 0) {}

  uint8_t* At(uint32_t physical) { return bytes_.data() + physical; }
  const uint8_t* At(uint32_t physical) const { return bytes_.data() + physical; }
  uint8_t* At(uint16_t segment, uint16_t offset) { return At(Physical(segment, offset)); }

  // The physical address of a pointer into the arena, or -1 when it points elsewhere.
  int64_t PhysicalOf(const void* p) const;
  bool Contains(const void* p, size_t bytes) const;

  uint8_t Read8(uint32_t a) const { return bytes_[a]; }
  uint16_t Read16(uint32_t a) const { return static_cast<uint16_t>(bytes_[a] | bytes_[a + 1] << 8); }
  // One load on a little-endian host: every interrupt reads its vector so.
  uint32_t Read32(uint32_t a) const {
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t v;
      std::memcpy(&v, bytes_.data() + a, sizeof v);
      return v;
    }
    return static_cast<uint32_t>(bytes_[a] | bytes_[a + 1] << 8 | bytes_[a + 2] << 16) |
           static_cast<uint32_t>(bytes_[a + 3]) << 24;
  }
  void Write8(uint32_t a, uint8_t v) { bytes_[a] = v; }
  void Write16(uint32_t a, uint16_t v) {
    bytes_[a] = static_cast<uint8_t>(v);
    bytes_[a + 1] = static_cast<uint8_t>(v >> 8);
  }

private:
  std::vector<uint8_t> bytes_;
};

}  // namespace pc
