#pragma once
// Device 4: the Gravis Ultrasound. The samples go into the card's memory and each channel
// plays on a voice of its own; the producer queues one `GusVoiceRecord` per channel and
// tick, and the driver's handler on the timer applies them in two phases: fades first,
// about a millisecond later addresses, volumes and frequencies.
#include <array>
#include <cstdint>

#include "../DriverTable.h"
#include "../Variant.h"
#include "pc/Interrupts.h"

namespace music::inline MUSIC_BUILD {

// Where a record's fields lie in its 32 bytes of the OutputRing (little-endian).
namespace gus {
inline constexpr uint16_t kRecordBytes = 32;
inline constexpr uint16_t kFlagsAt = 0;      // 8-bit
inline constexpr uint16_t kFrequencyAt = 1;  // 16-bit
inline constexpr uint16_t kTargetAt = 3;     // 16-bit
inline constexpr uint16_t kLoopStartAt = 5;  // 32-bit
inline constexpr uint16_t kLoopEndAt = 9;    // 32-bit
inline constexpr uint16_t kStartAt = 13;     // 32-bit
#if MUSIC_OLDER_VARIANT
// The older driver's song tick: 125 BPM in timer clocks, whatever the song's tempo.
inline constexpr uint32_t kTickClocks = 23863;
#endif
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

#if MUSIC_OLDER_VARIANT
inline constexpr int kGusVolumeRows = 65;
using GusVolumeTable = std::array<uint16_t, kGusVolumeRows>;

// The older GF1 volume of each mixer row: x = 0x370 row + 0x400 shifted left until its
// top 1 is pushed out, the exponent 15 less the 0s pushed out before it, the next eight
// bits of x the mantissa (row 0 gives 0xA000, row 64 0xFC00).
constexpr GusVolumeTable MakeGusVolumeTable() {
  GusVolumeTable t{};
  for (int row = 0; row < kGusVolumeRows; ++row) {
    uint32_t x = 0x370u * static_cast<uint32_t>(row) + 0x400;
    uint32_t exponent = 15;
    for (;;) {
      const bool out = (x & 0x8000) != 0;
      x = (x << 1) & 0xFFFF;
      if (out) break;
      --exponent;
    }
    t[row] = static_cast<uint16_t>((exponent * 256 + (x >> 8)) * 16);
  }
  return t;
}
#else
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
#endif

struct UltrasoundState {
  uint16_t base;                              // the card's base port
  uint32_t memorySize;                        // bytes found: 256 KB per bank that answered
  std::array<uint32_t, 128> sampleAddresses;  // card address of each sample table entry
  uint32_t silenceAddress;                    // where the song's shared silence went
  uint8_t voices;                             // active voices: the channels, at least 14
#if MUSIC_OLDER_VARIANT
  pc::FarPointer oldVector;  // the timer handler before Start, which the driver goes on into
  uint32_t ticks;            // song ticks played since Start
  uint32_t oldHandlerCalls;  // how often the driver went on into the old handler
#else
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
#endif
};

extern UltrasoundState ultrasoundState;
extern DriverTable ultrasoundDriver;
inline constexpr GusVolumeTable kGusVolumeTable = MakeGusVolumeTable();

// The record that a tick left at this ring offset for channel c. A tick's records lie one
// after the other and may run past the ring's end into the area behind it.
GusVoiceRecord ReadGusVoiceRecord(uint16_t ringOffset, int channel);

#if !MUSIC_OLDER_VARIANT
// Timer clocks of one song tick at `bpm`: the fade phase and the second phase together.
uint32_t UltrasoundTickClocks(uint8_t bpm);
MusicResult RegisterUltrasound();
#endif

}  // namespace music::inline MUSIC_BUILD
