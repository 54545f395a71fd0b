#pragma once
// Device 4: the Gravis Ultrasound. The samples go into the card's memory and each channel
// plays on a voice of its own; the producer queues one `GusVoiceRecord` per channel and
// tick, and the driver's handler on the timer applies them in two phases: fades first,
// about a millisecond later addresses, volumes and frequencies.
#include <array>
#include <cstdint>

#include "../DriverTable.h"

namespace music {

// One channel's update for one tick, 32 bytes of the OutputRing. Fields other than flags,
// frequency and target volume are written only under their flag; otherwise they keep what
// an earlier lap left.
namespace gus {
inline constexpr uint16_t kRecordBytes = 32;
inline constexpr uint16_t kFlagsAt = 0;        // 8-bit: the channel's change flags
inline constexpr uint16_t kFrequencyAt = 1;    // 16-bit: StepTable[period]
inline constexpr uint16_t kTargetAt = 3;       // 16-bit: GusVolumeTable[row]
inline constexpr uint16_t kLoopStartAt = 5;    // 32-bit card address, flag 1
inline constexpr uint16_t kLoopEndAt = 9;      // 32-bit card address, flag 1
inline constexpr uint16_t kStartAt = 13;       // 32-bit card address, flag 2
}  // namespace gus

struct GusVoiceRecord {
  uint8_t flags;
  uint16_t frequency;
  uint16_t targetVolume;
  uint32_t loopStart;
  uint32_t loopEnd;
  uint32_t startPosition;
};

inline constexpr int kGusVolumeRows = 66;
using GusVolumeTable = std::array<uint16_t, kGusVolumeRows>;

struct UltrasoundState {
  uint32_t memorySize;                 // bytes found: 256 KB per bank that answered
  std::array<uint32_t, 128> sampleAddresses;  // card address of each sample table entry
  uint16_t tickCount;                  // timer clocks per song tick
  uint16_t secondPhaseCount;           // tickCount less the fade phase's 1193
  bool phaseB;                         // the next interrupt applies the records
  uint32_t oldHandlerIncrement;        // 16.16: song ticks per 65536 timer clocks
  uint32_t oldHandlerCountdown;
  GusVolumeTable volumeTable;          // the GF1 volume of each mixer row
};

extern UltrasoundState ultrasoundState;
extern DriverTable ultrasoundDriver;

// The record a tick left at this ring offset for channel c (the offset may run past the
// ring's end into the area behind it).
GusVoiceRecord ReadGusVoiceRecord(uint16_t ringOffset, int channel);

MusicResult RegisterUltrasound();

}  // namespace music
