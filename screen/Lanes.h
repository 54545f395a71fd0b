#pragma once
// Sixteen pixels at a time: a vector of bytes that the compiler keeps in one register
// where the processor has them, adding and masking lane by lane with no carry between
// lanes.
#include <cstdint>
#include <cstring>

namespace screen {

using Lanes = uint8_t __attribute__((vector_size(16)));
inline constexpr int kLaneCount = 16;

inline Lanes LoadLanes(const uint8_t* from) {
  Lanes v;
  std::memcpy(&v, from, kLaneCount);
  return v;
}

inline void StoreLanes(uint8_t* to, Lanes v) { std::memcpy(to, &v, kLaneCount); }

}  // namespace screen
