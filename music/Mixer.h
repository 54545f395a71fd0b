#pragma once
// The output pipeline shared by the drivers: the ring between producer and output handlers,
// the producer FillRing, the tables that turn periods and volumes into mixing steps, and
// the channel renderer with the byte layouts of the software-mixing drivers.
#include <array>
#include <atomic>
#include <cstdint>

#include "Channel.h"
#include "DriverTable.h"
#include "Song.h"
#include "Variant.h"

namespace music::inline MUSIC_BUILD {

inline constexpr uint16_t kRingBytes = kOlderVariant ? 2048 : 4096;
inline constexpr uint16_t kRingMask = kRingBytes - 1;
// readPos while StartPlayer primes the ring: outside every range the room test can see.
inline constexpr uint16_t kParkedReadPos = kRingBytes;

#if MUSIC_OLDER_VARIANT
// The older ring has no carry plane: its volume table is signed and divided, so the
// channels' sum of a sample always fits in a byte. It sits in conventional memory
// (StartPlayer puts it at the start of the program's image), so that DMA reads it where
// the mixer writes it.
struct OutputRing {
  uint16_t segment;
  uint16_t ringOffset;               // where the ring's 2048 bytes start in the segment
  uint8_t* bytes;                    // the ring as seen through the current machine
  std::atomic<uint16_t> readPos;     // written only by the output side
  std::atomic<uint16_t> writePos;    // written only by FillRing
  std::atomic<uint16_t> chunkBytes;  // ring bytes of one tick, fixed by StartPlayer and Init
};

extern OutputRing outputRing;

// Puts the ring at this offset of the segment and clears it. The Sound Blaster driver
// moves it when it would cross a 64 KB page.
void PlaceRing(uint16_t segment, uint16_t ringOffset);

// The older build's rate value r: output interrupts per 65536 timer clocks, 5.5 times the
// rate argument (in 100 Hz). StartPlayer sets it; the speaker's Init halves it and the
// Ultrasound's fixes it.
extern uint16_t rateValue;
// r for a rate argument; an argument of 0 means 186 (18.6 kHz).
uint16_t RateValueOf(uint16_t rate100);
// The fixed ring bytes of a tick at rate value r: two bytes per 1/50 s at twice the
// rate, which the drivers that play one byte per sample halve.
uint16_t FixedChunkBytes(uint16_t r);
#else
// Ring and carry plane sit in conventional memory (StartPlayer puts them at the start of
// the program's image), so that DMA reads the ring where the mixer writes it.
struct OutputRing {
  uint16_t segment;
  uint16_t ringOffset;   // where the ring's 4096 bytes start in the segment
  uint16_t carryOffset;  // the high bytes of the 16-bit mixing sums, parallel to the ring
  uint8_t* bytes;        // the two areas as seen through the current machine
  uint8_t* carry;
  std::atomic<uint16_t> readPos;     // written only by the output side
  std::atomic<uint16_t> writePos;    // written only by FillRing
  std::atomic<uint16_t> chunkBytes;  // ring bytes of one tick, set by the driver
};

extern OutputRing outputRing;

// Puts the two areas at these offsets of the segment and clears both. The Sound Blaster
// drivers swap them when the ring would cross a 64 KB page.
void PlaceRing(uint16_t segment, uint16_t ringOffset, uint16_t carryOffset);

// In units of 10 Hz; StartPlayer sets it, a driver's Init may change it.
extern uint16_t mixRate10;
// Set while a FillRing pass runs, so that a nested call returns at once.
extern std::atomic<bool> producerGuard;
#endif

// FillRing does nothing unless this is on (StartPlayer turns it on, StopOutput off).
extern std::atomic<bool> producerEnabled;
// ANDed with each channel's enable mask; SetMasterVolume stores 0..252. The older build
// has no enable mask and stores SetMasterVolume's byte as it is.
extern std::atomic<uint8_t> masterVolume;
extern std::atomic<uint32_t> interruptCount;

// Sample step per output sample for each period, in 1/1024 sample.
inline constexpr int kStepPeriods = 6887;
using StepTable = std::array<uint16_t, kStepPeriods>;
extern StepTable stepTable;
void BuildStepTable();

// Row v (volume 0..64), column = sample byte as signed: its unsigned contribution; in the
// older build its signed one, kept as a two's complement byte.
inline constexpr int kVolumeRows = 65;
using VolumeTable = std::array<std::array<uint8_t, 256>, kVolumeRows>;
extern VolumeTable volumeTable;

#if MUSIC_OLDER_VARIANT
// ((s * v) >> 6) / n, truncated toward zero: n channels sum to a signed byte.
void BuildVolumeTableSigned(uint8_t channelCount);

// The volume row a channel mixes at this tick: 0..63 (volume 64 at master 255 gives 63).
inline uint8_t VolumeRow(uint8_t volume, uint8_t master) { return static_cast<uint8_t>((master * volume) >> 8); }

// The producer: one sequencer tick and one rendered tick when the ring has room. Only the
// program's polls call it.
void FillRing();
// Whether a tick has room: readPos lies outside the range from writePos to writePos +
// chunkBytes, both ends included. Both positions are read with interrupts disabled.
bool RingHasRoom();

// RenderTick of each software-mixing layout.
void RenderTickMono();     // the Sound Blaster's and the DAC's: the signed sum plus 128
void RenderTickSpeaker();  // the signed sum as it is, each sample written twice
#else
// Shift applied to the summed channels by the scaled layouts.
extern uint8_t mixShift;
// Entries that n channels can sum without overflow (speaker, AdLib).
void BuildVolumeTableDivided(uint8_t channelCount);
// Entries scaled by 2^k / n, summed in 16 bits and shifted right by k afterwards.
void BuildVolumeTableScaled(uint8_t channelCount);
// The largest k with 2^k <= n.
uint8_t Log2Floor(uint8_t n);

// The volume row a channel mixes at this tick: 0..63.
inline uint8_t VolumeRow(uint8_t volume, uint8_t enableMask, uint8_t master) {
  return static_cast<uint8_t>(((master & enableMask) * volume) >> 8);
}

// The common end of every output interrupt handler. Entered with interrupts disabled, as
// an interrupt enters; returns with them disabled again.
void OutputTick();
// The producer: one sequencer tick and one rendered tick, when the ring has room. A tick
// of more than half the ring goes in parts of at most half the ring, one per pass.
void FillRing();
// Ring bytes the next FillRing pass renders: chunkBytes, or for a tick of more than half
// the ring its next part. An output side that offers the producer a pass once per this
// many bytes played keeps up at every tempo; for ticks of up to half the ring it is
// chunkBytes itself.
uint16_t PassBytes();
// Whether the next pass has room: its bytes do not reach the output side's readPos.
// FillRing asks under its guard; PollPlayer asks first, so that the many polls that find
// the ring full cost a few loads.
bool RingHasRoom();

// Both ring positions in one word, readPos low: what a poll compares with the last full
// ring it found.
inline uint32_t RingPositions() {
  return outputRing.readPos.load(std::memory_order_relaxed) |
         static_cast<uint32_t>(outputRing.writePos.load(std::memory_order_relaxed)) << 16;
}
// RingPositions() when the last poll found no room, or kRoomUnknown. Until a position
// moves there is still none, for the pass size changes only in a pass or a start, which
// set it back.
inline constexpr uint64_t kRoomUnknown = uint64_t{1} << 32;
extern uint64_t pollFoundFull;

// Samples of one tick at mixRate10 and this tempo: a multiple of 4.
uint16_t SamplesPerTick(uint8_t bpm);
// SetTempo of the drivers with one ring byte per sample and of those with two.
void SetTempoMono(uint8_t bpm);
void SetTempoDouble(uint8_t bpm);
// ChannelLevel of the software-mixing drivers.
uint16_t MixerChannelLevel(uint8_t channel);

// RenderTick of each software-mixing layout.
void RenderTickBlaster();     // mono, scaled, summed with the carry plane
void RenderTickDac();         // the same layout as the mono Sound Blaster
void RenderTickBlasterPro();  // stereo frames: even channels left, odd right
void RenderTickSpeaker();     // divided, each sample written twice
void RenderTickAdlib();       // divided, one byte per sample
#endif

// The mixer's vector kernel: on processors of the PC family, where the processor has the
// byte shuffle, the runs of less than a byte a sample go 16 output samples at a time.
#if defined(__x86_64__) || defined(__i386__)
#define MUSIC_MIXER_VECTORS 1
#else
#define MUSIC_MIXER_VECTORS 0
#endif
// Whether the kernel is used: from the start wherever the processor has it. The output is
// the same either way (the tests compare both with the plain arithmetic).
extern bool vectorMixing;

// What the renderer may read behind a sample's playable end within one tick: the loop
// tail less the 32 silent bytes an unlooped sample takes out of it.
inline constexpr int kReadableTail = kLoopTail - 32;

// Back to the state at program start (producer off, positions 0, master volume 255).
void ResetMixer();

}  // namespace music::inline MUSIC_BUILD
