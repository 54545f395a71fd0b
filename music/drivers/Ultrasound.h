#pragma once
// Device 4: the Gravis Ultrasound. The samples go into the card's memory and each channel
// plays on a voice of its own; the producer queues one `GusVoiceRecord` per channel and
// tick, and the driver's handler on the timer applies them in two phases: fades first,
// about a millisecond later addresses, volumes and frequencies.
#include <array>
#include <cstdint>

#include "../DriverTable.h"

namespace music {

// Where a record's fields lie in its 32 bytes of the OutputRing (little-endian).
namespace gus {
inline constexpr uint16_t kRecordBytes = 32;
inline constexpr uint16_t kFlagsAt = 0;      // 8-bit
inline constexpr uint16_t kFrequencyAt = 1;  // 16-bit
inline constexpr uint16_t kTargetAt = 3;     // 16-bit
inline constexpr uint16_t kLoopStartAt = 5;  // 32-bit
inline constexpr uint16_t kLoopEndAt = 9;    // 32-bit
inline constexpr uint16_t kStartAt = 13;     // 32-bit
}  // namespace gus

// One channel's update for one tick. Flags are the channel's change flags (Channel.h);
// the loop is valid under kFlagNewSample, the start position under kFlagRestart. Fields
// that a tick does not write keep what an earlier lap left there.
struct GusVoiceRecord {
  uint8_t flags;
  uint16_t frequency;     // StepTable[period]: 1/1024 sample per frame
  uint16_t targetVolume;  // GusVolumeTable[row]
  uint32_t loopStart;     // card addresses
  uint32_t loopEnd;
  uint32_t startPosition;
};

inline constexpr int kGusVolumeRows = 66;
using GusVolumeTable = std::array<uint16_t, kGusVolumeRows>;

// The GF1 volume of each mixer row: v = 7 + 4 row as exponent 7 + floor(log2 v) and the
// eight bits below v's leading one as mantissa, which makes the gain v / 512.
constexpr GusVolumeTable MakeGusVolumeTable() {
  GusVolumeTable t{};
  for (int i = 0; i < kGusVolumeRows; ++i) {
    const uint32_t v = 7 + 4 * static_cast<uint32_t>(i);
    uint32_t b = 0;
    while ((2u << b) <= v) ++b;
    const uint32_t e = 7 + b;
    const uint32_t m = (v << (8 - b)) & 0xFF;
    t[i] = static_cast<uint16_t>((e * 256 + m) * 16);
  }
  return t;
}

struct UltrasoundState {
  uint16_t base;                              // the card's base port
  uint32_t memorySize;                        // bytes found: 256 KB per bank that answered
  std::array<uint32_t, 128> sampleAddresses;  // card address of each sample table entry
  uint32_t silenceAddress;                    // where the song's shared silence went
  uint8_t voices;                             // active voices: the channels, at least 14
  // Timer clocks per song tick, and what is left of it after the fade phase's 1193. A
  // tick of more than 65536 + 1193 clocks (below 46 BPM) does not fit one timer count:
  // its second phase is cut into `parts` equal waits, and the driver's handler is entered
  // once more for each part after the first.
  uint32_t tickCount;
  uint32_t secondPhaseCount;
  uint8_t parts;
  uint8_t partsLeft;   // waits of the running second phase still to come
  uint32_t partCount;  // timer clocks of each of them
  bool phaseB;         // the next interrupt applies the records
  // 16.16: calls of the previous timer handler per point of the schedule (the fade
  // phase, and each later part of a cut second phase).
  uint32_t oldHandlerIncrement;
  uint32_t oldHandlerCountdown;
  uint32_t oldHandlerCalls;  // how often the driver went on into it (tests)
};

extern UltrasoundState ultrasoundState;
extern DriverTable ultrasoundDriver;
inline constexpr GusVolumeTable kGusVolumeTable = MakeGusVolumeTable();

// The record that a tick left at this ring offset for channel c. A tick's records lie one
// after the other and may run past the ring's end into the area behind it.
GusVoiceRecord ReadGusVoiceRecord(uint16_t ringOffset, int channel);

MusicResult RegisterUltrasound();

}  // namespace music
