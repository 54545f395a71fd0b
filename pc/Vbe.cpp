#include "Vbe.h"

#include <cstring>

namespace pc {
namespace {

constexpr uint16_t kOemOffset = 0x0200;
constexpr uint16_t kVendorOffset = 0x0240;
constexpr uint16_t kProductOffset = 0x0260;
constexpr uint16_t kRevisionOffset = 0x0280;
constexpr uint16_t kModeListOffset = 0x02A0;
constexpr char kVendor[] = "Intros";
constexpr char kProduct[] = "Virtual PC VGA";
constexpr char kRevision[] = "1.0";

void PutString(Memory& memory, uint16_t offset, const char* text) {
  const size_t n = std::strlen(text) + 1;
  for (size_t i = 0; i < n; ++i)
    memory.Write8(Physical(kVideoBiosSegment, static_cast<uint16_t>(offset + i)), static_cast<uint8_t>(text[i]));
}

}  // namespace

void VbeService(Memory& memory, Regs& r) {
  if (r.al() != 0x00) {
    r.ax = 0x014F;
    return;
  }
  PutString(memory, kOemOffset, kVbeOemName);
  PutString(memory, kVendorOffset, kVendor);
  PutString(memory, kProductOffset, kProduct);
  PutString(memory, kRevisionOffset, kRevision);
  // No VBE modes are offered: the list holds only its end mark.
  memory.Write16(Physical(kVideoBiosSegment, kModeListOffset), 0xFFFF);

  // Always 256 bytes, even when the caller asks for the 512-byte form with "VBE2": the
  // programs give a 256-byte block and leave it unprepared. Offsets wrap inside ES as the
  // string instructions do, so the block never leaves the address space.
  uint8_t block[256] = {};
  std::memcpy(block, "VESA", 4);
  const auto put16 = [&](int at, uint16_t v) {
    block[at] = static_cast<uint8_t>(v);
    block[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const auto putFar = [&](int at, uint16_t offset) {
    put16(at, offset);
    put16(at + 2, kVideoBiosSegment);
  };
  put16(4, kVbeVersion);
  putFar(6, kOemOffset);
  putFar(14, kModeListOffset);
  put16(18, 16);      // 1 MiB of video memory, in 64 KiB units
  put16(20, 0x0100);  // OEM software revision
  putFar(22, kVendorOffset);
  putFar(26, kProductOffset);
  putFar(30, kRevisionOffset);
  for (uint16_t i = 0; i < sizeof block; ++i) memory.Write8(Physical(r.es, static_cast<uint16_t>(r.di + i)), block[i]);
  r.ax = 0x004F;
}

}  // namespace pc
