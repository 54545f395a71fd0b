#pragma once
// What the mono and the stereo Sound Blaster drivers share: the DSP's read/write protocol
// and reset, the mixer's bit changes, the DMA channel over the ring, the end of the
// interrupt and the played-bytes step into OutputTick.
#include <cstdint>

#include "../DriverTable.h"
#include "pc/Interrupts.h"
#include "../Variant.h"

namespace music::inline MUSIC_BUILD::blaster {

// Ports relative to the card's base.
inline constexpr uint16_t kMixerIndex = 0x4;
inline constexpr uint16_t kMixerData = 0x5;
inline constexpr uint16_t kDspReset = 0x6;
inline constexpr uint16_t kDspReadData = 0xA;
inline constexpr uint16_t kDspWrite = 0xC;
inline constexpr uint16_t kDspReadStatus = 0xE;

inline constexpr uint8_t kMixerOutput = 0x0E;  // bit 1 stereo, bit 5 output filter bypass
inline constexpr uint8_t kMixerInput = 0x0C;   // bit 3 input filter select
inline constexpr uint8_t kStereoBit = 0x02;
inline constexpr uint8_t kOutputFilterBit = 0x20;
inline constexpr uint8_t kInputFilterBit = 0x08;

inline constexpr uint8_t kDspSpeakerOn = 0xD1;
inline constexpr uint8_t kDspSpeakerOff = 0xD3;
inline constexpr uint8_t kDspTimeConstant = 0x40;
inline constexpr uint8_t kDspOutputRate = 0x41;
inline constexpr uint8_t kDspBlockSize = 0x48;
inline constexpr uint8_t kDspSingleCycle = 0x14;
inline constexpr uint8_t kDspAutoInitHighSpeed = 0x90;
inline constexpr uint8_t kDspAutoInit8 = 0xC6;
inline constexpr uint8_t kDspVersion = 0xE1;

// The DMA controller's single mask, mode and flip-flop ports, and the mode bases: single
// transfer, address increment, read from memory, with and without auto-initialise.
inline constexpr uint16_t kDmaMask = 0x0A;
inline constexpr uint16_t kDmaMode = 0x0B;
inline constexpr uint16_t kDmaClearFlipFlop = 0x0C;
inline constexpr uint8_t kDmaModeAutoInit = 0x58;
inline constexpr uint8_t kDmaModeOnce = 0x48;
inline constexpr uint8_t kDmaModeStopped = 0x08;
inline constexpr uint8_t kDmaMaskOn = 0x04;

// Page register port of DMA channels 0..3.
inline constexpr uint8_t kDmaPagePorts[4] = {0x87, 0x83, 0x81, 0x82};

// As major * 256 + minor: the last version driven block by block, the Pro's and the
// 16-bit card's.
inline constexpr uint16_t kVersionSingleCycleLast = 0x0200;
inline constexpr uint16_t kVersionPro = 0x0300;
inline constexpr uint16_t kVersionSixteen = 0x0400;

// Private state of one Sound Blaster driver.
struct CardState {
  uint16_t blockSize = 0;   // bytes per DSP block, one interrupt each
  uint16_t dspVersion = 0;  // major * 256 + minor
  int16_t playedBytes = 0;  // still to play before the next OutputTick
};

// One byte to the DSP once it takes one; false when it stays busy.
bool WriteDsp(uint16_t port, uint8_t value);
// A command byte followed by a 16-bit value, low byte first.
bool WriteDspWord(uint16_t port, uint8_t command, uint16_t value);
// One byte from the DSP once it has one; false when none comes.
bool ReadDsp(uint16_t port, uint8_t& value);

// Holds the DSP in reset for a countdown of `iterations` and lets it go.
void ResetDsp(uint16_t port, uint16_t iterations);

// Read, clear `clear`, set `set`, write back.
void ChangeMixer(uint16_t port, uint8_t reg, uint8_t clear, uint8_t set);

// A 16-bit DMA register through the flip-flop, low byte first.
uint16_t ReadDma16(uint16_t port);
void WriteDma16(uint16_t port, uint16_t value);

// Masks the channel and leaves it without auto-initialise, as Stop hands it back.
void StopDma(uint8_t channel);

// Puts a routine on the vector of interrupt line 0..15.
void InstallHandler(uint8_t line, pc::Routine handler);
// The two end-of-interrupt writes: the secondary controller first for lines 8 and above.
void EndInterrupt(uint8_t line);

// Advances readPos by one block.
void AdvanceReadPos(const CardState& state);

#if MUSIC_OLDER_VARIANT
// Reads the DSP's data port up to `reads` times for the 0xAA a reset answers with.
bool ReadResetAnswer(uint16_t port, int reads);
#else
// Reset, the 0xAA answer and the version query; false when no DSP answers.
bool DetectDsp(uint16_t port, uint16_t resetIterations, uint16_t& version);

// The output and input filter bits that mixRate10 calls for.
void SetFilters(uint16_t port);

// The DMA channel masked and in auto-initialise mode over the whole ring. A ring that
// would cross a 64 KB physical page changes places with the carry plane first.
void ProgramRingDma(uint8_t channel);

// Bytes per block when output starts: the largest power of two not above chunkBytes / 2,
// but never more than is rendered ahead.
uint16_t BlockSize();
// 256 - (100000 div mixRate10): one byte per sample; the stereo DSP 3.xx takes half the
// divisor since it runs at twice the frame rate.
uint8_t MonoTimeConstant(uint16_t rate10);
uint8_t StereoTimeConstant(uint16_t rate10);

// After a block: counts the bytes played and, once a producer pass's worth has gone,
// continues in OutputTick.
void PlayedBytesStep(CardState& state);
#endif

}  // namespace music::inline MUSIC_BUILD::blaster
