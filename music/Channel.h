#pragma once
// The per-channel playback record, written by the sequencer and the effect handlers and
// read by the mixer and the wave-table driver.
#include <atomic>
#include <cstdint>

#include "Variant.h"

namespace music::inline MUSIC_BUILD {

inline constexpr int kChannels = 32;

struct Channel;
// Runs for a channel once per tick, just before the channel is rendered.
using ChannelHandler = void (*)(Channel&);

// Flag bits, set by the sequencer, read and cleared by the wave-table driver.
inline constexpr uint8_t kFlagNewSample = 0x01;
inline constexpr uint8_t kFlagRestart = 0x02;
inline constexpr uint8_t kFlagVolumeForced = 0x04;
inline constexpr uint8_t kFlagVolumeChanged = 0x08;

struct Channel {
  uint16_t length;  // playable bytes of the current sample
  uint8_t volume;   // 0..63; 0..64 in the older build
  uint16_t position;
  uint16_t fraction;
  uint8_t* block;  // data of the current sample
  uint16_t loopLength;
  uint16_t period;     // output period for the current tick
  uint16_t rowPeriod;  // period when the current row was read; an arpeggio's third step
  ChannelHandler handler;
  uint16_t notePeriod;
  uint16_t work;
  uint8_t depth;
  uint8_t speed;
  int8_t phase;
  uint8_t loopCount;
  uint8_t sampleNumber;  // 1..63, 0 before the first
  uint8_t flags;
  uint8_t parameter;
  // 255 audible, 0 muted; toggled from the main flow while the producer runs.
  std::atomic<uint8_t> enableMask;
  uint16_t loopStart;  // a row cursor value
  uint8_t vibratoMemory;
  uint8_t tremoloMemory;
  uint8_t portamentoMemory;
  uint8_t volumeSlideMemory;
};

extern Channel channels[kChannels];

// What the driver's RenderTick does for each channel, in order, before mixing it.
inline void RunChannelHandler(Channel& channel) { channel.handler(channel); }

}  // namespace music::inline MUSIC_BUILD
