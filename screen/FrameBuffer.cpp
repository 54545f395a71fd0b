#include "FrameBuffer.h"

#include <cstring>

#include "pc/Pc.h"
#include "pc/Runtime.h"

namespace screen {
namespace {
constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
}  // namespace

FrameBuffer& Display() { return *reinterpret_cast<FrameBuffer*>(pc::Linear(0xA000, 0)); }

FrameBuffer& NewFrameBuffer() {
  void* p = pc::GetMem(sizeof(FrameBuffer));
  if (p == nullptr) pc::RunError(pc::kRunErrorHeapOverflow, "Heap overflow: no room for a 64000-byte frame buffer");
  return *static_cast<FrameBuffer*>(p);
}

void WaitRetrace() {
  pc::In8Until(kInputStatus1, kVerticalRetrace, 0);
  pc::In8Until(kInputStatus1, kVerticalRetrace, kVerticalRetrace);
}

void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::Out8(kDacWriteIndex, index);
  pc::Out8(kDacData, red);
  pc::Out8(kDacData, green);
  pc::Out8(kDacData, blue);
}

void LoadPalette(const StoredPalette& stored, Palette& palette) {
  for (int i = 0; i < 256; ++i) palette[i] = {stored[3 * i], stored[3 * i + 1], stored[3 * i + 2]};
  for (int i = 0; i < 256; ++i) SetColor(static_cast<uint8_t>(i), palette[i].red, palette[i].green, palette[i].blue);
  SetColor(0, 11, 1, 11);
}

void ClearBuffer(FrameBuffer& buffer, uint8_t value) { std::memset(buffer.pixels, value, kFrameBytes); }

void CopyBuffer(const FrameBuffer& source, FrameBuffer& destination) {
  std::memcpy(destination.pixels, source.pixels, kFrameBytes);
}

void CopyBox(const FrameBuffer& source, FrameBuffer& destination, const Box& box) {
  if (box.Empty()) return;
  const auto n = static_cast<size_t>(box.right - box.left + 1);
  for (int at = kWidth * box.top + box.left, end = kWidth * box.bottom + box.left; at <= end; at += kWidth) {
    std::memcpy(destination.pixels + at, source.pixels + at, n);
  }
}

}  // namespace screen
