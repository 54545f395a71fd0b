#pragma once
// The layout of the scene data block that the build appends to each program file. It sits
// below both of its users, the packing tool in tools/ and the readers in Scene.h, so that
// neither depends on the other.
#include <cstdint>

namespace scene {

inline constexpr int kMaxVertices = 500;
inline constexpr int kMaxFaces = 250;
inline constexpr int kMaxCorners = 8;
inline constexpr int kMaxLines = 151;

// Every text byte is stored XOR this key; the count byte before the lines is not.
inline constexpr uint8_t kTextKey = 0x6B;
inline constexpr char kLineEnd = '@';

// The build patches the size of the finished executable into the four bytes behind the
// 16-byte marker "TextBaseOffset>>", which must occur once in the file. The marker is
// spelled out only where the slot is defined and in the packing tool, so that no table or
// debug record repeats it.
inline constexpr int kTextBaseMarkerLength = 16;

}  // namespace scene
