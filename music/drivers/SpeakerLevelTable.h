#pragma once
// The pulse length in timer clocks for each unsigned sample byte, shared by the speaker
// and the AdLib drivers. It is laid out for the 64-clock period of the default rate:
// silence (128) is half of it, and the steps are finest around the middle.
#include <array>
#include <cstdint>

#include "../Variant.h"

namespace music::inline MUSIC_BUILD {

namespace speaker_levels {

struct Run {
  uint8_t count;
  uint8_t level;
};

// From sample byte 0 on: count x level. The middle part steps by one level per byte.
inline constexpr Run kLowRuns[] = {{10, 64}, {12, 63}, {10, 62}, {9, 61}, {10, 60}, {10, 59},
                                   {10, 58}, {10, 57}, {8, 56},  {5, 55}, {4, 54},  {4, 53},
                                   {3, 52},  {2, 51},  {2, 50},  {2, 49}, {2, 48}};
inline constexpr uint8_t kStepFrom = 47, kStepTo = 18;
inline constexpr Run kHighRuns[] = {{2, 17}, {2, 16}, {2, 15}, {2, 14}, {3, 13}, {4, 12}, {4, 11}, {5, 10}, {9, 9},
                                    {12, 8}, {7, 7},  {11, 6}, {10, 5}, {10, 4}, {10, 3}, {9, 2},  {11, 1}};

constexpr std::array<uint8_t, 256> Build() {
  std::array<uint8_t, 256> table{};
  size_t at = 0;
  for (const Run& r : kLowRuns) {
    for (int i = 0; i < r.count; ++i) table[at++] = r.level;
  }
  for (int level = kStepFrom; level >= kStepTo; --level) table[at++] = static_cast<uint8_t>(level);
  for (const Run& r : kHighRuns) {
    for (int i = 0; i < r.count; ++i) table[at++] = r.level;
  }
  // A table one byte short or long would not compile: the index would run out of bounds.
  return at == 256 ? table : std::array<uint8_t, 256>{};
}

}  // namespace speaker_levels

inline constexpr std::array<uint8_t, 256> kSpeakerLevelTable = speaker_levels::Build();
static_assert(kSpeakerLevelTable[0] == 64 && kSpeakerLevelTable[128] == 32 && kSpeakerLevelTable[255] == 1,
              "the runs cover the 256 sample bytes, silence in the middle");

}  // namespace music::inline MUSIC_BUILD
