#include "BlasterCard.h"

#include <algorithm>
#include <bit>

#include "../Mixer.h"
#include "../Vectors.h"
#include "pc/Memory.h"
#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD::blaster {
namespace {

// Status polls before a DSP that stays busy (or has nothing to read) is given up: a few
// milliseconds of bus cycles, where a working DSP needs microseconds.
constexpr int kDspPolls = 4096;
// A countdown iteration of the reset delay in timer clocks, as the loop ran on the
// machines of its time (a 1024 countdown is about 0.4 ms).
constexpr uint64_t kCountdownIterationsPerClock = 2;

constexpr uint8_t kDspReady = 0x80;
constexpr uint8_t kDspResetAnswer = 0xAA;

constexpr uint16_t kPrimaryCommand = 0x20;
constexpr uint16_t kSecondaryCommand = 0xA0;
constexpr uint8_t kEndOfInterrupt = 0x20;

#if !MUSIC_OLDER_VARIANT
// Status polls before the 0xAA after a reset is given up.
constexpr int kResetPolls = 1024;

// The physical address the DMA controller is given for the ring, and whether the ring
// has to move to the second area for it: from page offset F000h on it would cross.
struct RingAddress {
  uint32_t physical;
  bool swapped;
};
RingAddress RingDmaAddress(uint32_t ringPhysical) {
  if ((ringPhysical & 0xFFFF) >= 0x10000 - kRingBytes) return {ringPhysical + kRingBytes, true};
  return {ringPhysical, false};
}
#endif

}  // namespace

uint16_t ReadDma16(uint16_t port) {
  const uint8_t low = pc::In8(port);
  return static_cast<uint16_t>(low | pc::In8(port) << 8);
}

void WriteDma16(uint16_t port, uint16_t value) {
  pc::Out8(port, static_cast<uint8_t>(value));
  pc::Out8(port, static_cast<uint8_t>(value >> 8));
}

bool WriteDsp(uint16_t port, uint8_t value) {
  for (int i = 0; i < kDspPolls; ++i) {
    if ((pc::In8(static_cast<uint16_t>(port + kDspWrite)) & kDspReady) == 0) {
      pc::Out8(static_cast<uint16_t>(port + kDspWrite), value);
      return true;
    }
  }
  return false;
}

bool WriteDspWord(uint16_t port, uint8_t command, uint16_t value) {
  return WriteDsp(port, command) && WriteDsp(port, static_cast<uint8_t>(value)) &&
         WriteDsp(port, static_cast<uint8_t>(value >> 8));
}

bool ReadDsp(uint16_t port, uint8_t& value) {
  for (int i = 0; i < kDspPolls; ++i) {
    if ((pc::In8(static_cast<uint16_t>(port + kDspReadStatus)) & kDspReady) != 0) {
      value = pc::In8(static_cast<uint16_t>(port + kDspReadData));
      return true;
    }
  }
  return false;
}

void ResetDsp(uint16_t port, uint16_t iterations) {
  pc::Out8(static_cast<uint16_t>(port + kDspReset), 1);
  pc::IdleUntil(pc::Now() + iterations / kCountdownIterationsPerClock);
  pc::Out8(static_cast<uint16_t>(port + kDspReset), 0);
}

#if MUSIC_OLDER_VARIANT
bool ReadResetAnswer(uint16_t port, int reads) {
  for (int i = 0; i < reads; ++i) {
    if (pc::In8(static_cast<uint16_t>(port + kDspReadData)) == kDspResetAnswer) return true;
  }
  return false;
}
#else
bool DetectDsp(uint16_t port, uint16_t resetIterations, uint16_t& version) {
  ResetDsp(port, resetIterations);
  bool ready = false;
  for (int i = 0; i < kResetPolls && !ready; ++i) {
    ready = (pc::In8(static_cast<uint16_t>(port + kDspReadStatus)) & kDspReady) != 0;
  }
  if (!ready || pc::In8(static_cast<uint16_t>(port + kDspReadData)) != kDspResetAnswer) return false;
  uint8_t major = 0;
  uint8_t minor = 0;
  if (!WriteDsp(port, kDspVersion) || !ReadDsp(port, major) || !ReadDsp(port, minor)) return false;
  version = static_cast<uint16_t>(major << 8 | minor);
  return true;
}
#endif

void ChangeMixer(uint16_t port, uint8_t reg, uint8_t clear, uint8_t set) {
  pc::Out8(static_cast<uint16_t>(port + kMixerIndex), reg);
  const uint8_t v = pc::In8(static_cast<uint16_t>(port + kMixerData));
  pc::Out8(static_cast<uint16_t>(port + kMixerIndex), reg);
  pc::Out8(static_cast<uint16_t>(port + kMixerData), static_cast<uint8_t>((v & ~clear) | set));
}

#if !MUSIC_OLDER_VARIANT
void SetFilters(uint16_t port) {
  ChangeMixer(port, kMixerOutput, kOutputFilterBit, mixRate10 > 3600 ? kOutputFilterBit : 0);
  ChangeMixer(port, kMixerInput, kInputFilterBit, mixRate10 > 1800 ? kInputFilterBit : 0);
}

void ProgramRingDma(uint8_t channel) {
  const uint8_t ch = channel & 3;
  pc::Out8(kDmaClearFlipFlop, 0);
  pc::Out8(kDmaMask, static_cast<uint8_t>(ch + kDmaMaskOn));
  pc::Out8(kDmaMode, static_cast<uint8_t>(ch + kDmaModeAutoInit));
  const RingAddress a = RingDmaAddress(pc::Physical(outputRing.segment, outputRing.ringOffset));
  // The carry plane follows the ring, so the ring can take its place within the next page.
  if (a.swapped) PlaceRing(outputRing.segment, outputRing.carryOffset, outputRing.ringOffset);
  WriteDma16(static_cast<uint16_t>(2 * ch), static_cast<uint16_t>(a.physical));
  WriteDma16(static_cast<uint16_t>(2 * ch + 1), kRingBytes - 1);
  pc::Out8(kDmaPagePorts[ch], static_cast<uint8_t>(a.physical >> 16));
}
#endif

void StopDma(uint8_t channel) {
  const uint8_t ch = channel & 3;
  pc::Out8(kDmaMode, static_cast<uint8_t>(ch + kDmaModeStopped));
  pc::Out8(kDmaMask, static_cast<uint8_t>(ch + kDmaMaskOn));
}

void InstallHandler(uint8_t line, pc::Routine handler) { InstallVector(VectorOfLine(line & 15), handler); }

void EndInterrupt(uint8_t line) {
  pc::Out8(line >= 8 ? kSecondaryCommand : kPrimaryCommand, kEndOfInterrupt);
  pc::Out8(kPrimaryCommand, kEndOfInterrupt);
}

#if !MUSIC_OLDER_VARIANT
uint16_t BlockSize() {
  // A tick of fewer than two bytes still needs a block to play.
  auto block = std::bit_floor(static_cast<uint16_t>(std::max(outputRing.chunkBytes.load() / 2, 1)));
  // Only when the first tick slowed the song to 50 BPM or less is the block longer than
  // what is rendered: its first block would play bytes never rendered, and the producer,
  // a tick's worth of bytes late from the start, would stay behind the card for good.
  const auto ahead = static_cast<uint16_t>((outputRing.writePos.load() - outputRing.readPos.load()) & kRingMask);
  while (block > 1 && block > ahead) block = static_cast<uint16_t>(block / 2);
  return block;
}

uint8_t MonoTimeConstant(uint16_t rate10) { return static_cast<uint8_t>(256 - 100000 / std::max<uint16_t>(rate10, 1)); }

uint8_t StereoTimeConstant(uint16_t rate10) {
  return static_cast<uint8_t>(256 - (100000 / std::max<uint16_t>(rate10, 1)) / 2);
}
#endif

void AdvanceReadPos(const CardState& state) {
  outputRing.readPos.store(static_cast<uint16_t>((outputRing.readPos.load() + state.blockSize) & kRingMask));
}

#if !MUSIC_OLDER_VARIANT
void PlayedBytesStep(CardState& state) {
  state.playedBytes = static_cast<int16_t>(state.playedBytes - state.blockSize);
  if (state.playedBytes > 0) return;
  // PassBytes is chunkBytes but for ticks of more than half the ring, which go in parts.
  state.playedBytes = static_cast<int16_t>(state.playedBytes + PassBytes());
  OutputTick();
}
#endif

}  // namespace music::inline MUSIC_BUILD::blaster
