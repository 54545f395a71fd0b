#include "BlasterPro.h"

#include <algorithm>

#include "../Mixer.h"
#include "../Sequencer.h"
#include "pc/Clock.h"
#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {

blaster::CardState blasterProState;

namespace {

using namespace blaster;

constexpr uint16_t kResetCountdown = 256;
// The silent sample of the start sequence; the byte is also the sign that it is pending.
constexpr uint8_t kStartPending = 0x80;
// The start sequence plays one byte at 21.7 kHz; a card that has not ended it in 50 ms
// never will.
constexpr uint64_t kStartSequenceClocks = pc::kPitHz / 20;
// The time constant of the start sequence's one byte.
constexpr uint8_t kStartTimeConstant = 0xD2;
// 0xC6's mode byte: stereo, unsigned samples.
constexpr uint8_t kModeStereoUnsigned = 0x20;

// The pending byte, where the DMA controller can read it: behind the ring and the carry
// plane in the player's memory.
uint8_t* startPending = nullptr;

void StereoHandler() {
  pc::In8(static_cast<uint16_t>(blasterProDriver.port + kDspReadStatus));
  AdvanceReadPos(blasterProState);
  EndInterrupt(blasterProDriver.irq);
  PlayedBytesStep(blasterProState);
}

void StartSequenceHandler() {
  pc::In8(static_cast<uint16_t>(blasterProDriver.port + kDspReadStatus));
  *startPending = 0;
  EndInterrupt(blasterProDriver.irq);
}

// One silent byte in mono-to-stereo mode, so that the card's next byte is a left one.
// False when its interrupt does not come in time; the channel is set back over the ring
// either way.
bool RunStartSequence() {
  const uint16_t port = blasterProDriver.port;
  const uint8_t ch = blasterProDriver.dma & 3;
  const auto addressPort = static_cast<uint16_t>(2 * ch);
  const auto countPort = static_cast<uint16_t>(2 * ch + 1);
  InstallHandler(blasterProDriver.irq, StartSequenceHandler);
  pc::Out8(kDmaClearFlipFlop, 0);
  pc::Out8(kDmaMode, static_cast<uint8_t>(ch + kDmaModeOnce));
  const uint16_t savedAddress = ReadDma16(addressPort);
  const uint16_t savedCount = ReadDma16(countPort);
  const uint8_t savedPage = pc::In8(kDmaPagePorts[ch]);

  const auto silent = static_cast<uint32_t>(pc::PhysicalAddress(startPending));
  WriteDma16(addressPort, static_cast<uint16_t>(silent));
  WriteDma16(countPort, 0);
  pc::Out8(kDmaPagePorts[ch], static_cast<uint8_t>(silent >> 16));
  pc::Out8(kDmaMask, ch);

  bool ok = WriteDsp(port, kDspTimeConstant) && WriteDsp(port, kStartTimeConstant);
  ChangeMixer(port, kMixerOutput, 0, kStereoBit);
  ok = ok && WriteDspWord(port, kDspSingleCycle, 0);
  const uint64_t deadline = pc::Now() + kStartSequenceClocks;
  while (ok && *startPending != 0 && pc::Now() < deadline) pc::Idle();
  ok = ok && *startPending == 0;

  pc::Out8(kDmaClearFlipFlop, 0);
  pc::Out8(kDmaMask, static_cast<uint8_t>(ch + kDmaMaskOn));
  pc::Out8(kDmaMode, static_cast<uint8_t>(ch + kDmaModeAutoInit));
  pc::Out8(kDmaPagePorts[ch], savedPage);
  WriteDma16(countPort, savedCount);
  WriteDma16(addressPort, savedAddress);
  return ok;
}

// A DSP below 3.00, or one that does not answer, fails with 0x104 before the DMA channel
// is touched.
MusicResult BlasterProInit() {
  const uint16_t port = blasterProDriver.port;
  if (!DetectDsp(port, kResetCountdown, blasterProState.dspVersion) || blasterProState.dspVersion < kVersionPro) {
    return Fail(kErrNoDsp);
  }
  ProgramRingDma(blasterProDriver.dma);
  blasterProState.playedBytes = 0;
  startPending = pc::Linear(
      outputRing.segment, static_cast<uint16_t>(std::max(outputRing.ringOffset, outputRing.carryOffset) + kRingBytes));
  *startPending = kStartPending;
  BuildVolumeTableScaled(static_cast<uint8_t>((sequencer.channelCount + 1) / 2));
  return Ok();
}

void BlasterProStop();

// A start sequence whose interrupt never comes, or a DSP that stays busy while it is
// programmed, leaves output stopped, as Stop leaves it.
void BlasterProStart() {
  const uint16_t port = blasterProDriver.port;
  const uint8_t channel = blasterProDriver.dma & 3;
  const uint16_t version = blasterProState.dspVersion;
  if (version < kVersionSixteen && *startPending != 0 && !RunStartSequence()) {
    BlasterProStop();
    return;
  }
  blasterProState.blockSize = BlockSize();
  InstallHandler(blasterProDriver.irq, StereoHandler);
  pc::Out8(kDmaMask, channel);
  ChangeMixer(port, kMixerOutput, 0, kStereoBit);
  SetFilters(port);
  const auto length = static_cast<uint16_t>(blasterProState.blockSize - 1);
  bool ok = WriteDsp(port, kDspSpeakerOn);
  if (ok && version < kVersionSixteen) {
    ok = WriteDsp(port, kDspTimeConstant) && WriteDsp(port, StereoTimeConstant(mixRate10)) &&
         WriteDspWord(port, kDspBlockSize, length) && WriteDsp(port, kDspAutoInitHighSpeed);
  } else if (ok) {
    const auto rate = static_cast<uint16_t>(mixRate10 * 10);
    ok = WriteDsp(port, kDspOutputRate) && WriteDsp(port, static_cast<uint8_t>(rate >> 8)) &&
         WriteDsp(port, static_cast<uint8_t>(rate)) && WriteDsp(port, kDspAutoInit8) &&
         WriteDsp(port, kModeStereoUnsigned) && WriteDsp(port, static_cast<uint8_t>(length)) &&
         WriteDsp(port, static_cast<uint8_t>(length >> 8));
  }
  if (!ok) BlasterProStop();
}

void BlasterProStop() {
  const uint16_t port = blasterProDriver.port;
  ResetDsp(port, kResetCountdown);
  StopDma(blasterProDriver.dma);
  WriteDsp(port, kDspSpeakerOff);
  ChangeMixer(port, kMixerOutput, kStereoBit | kOutputFilterBit, 0);
  ChangeMixer(port, kMixerInput, kInputFilterBit, 0);
}

}  // namespace

DriverTable blasterProDriver = {kDeviceBlasterPro,
                                MakeTemplate(DeviceTemplate(kDeviceBlasterPro)),
                                BlasterProInit,
                                BlasterProStart,
                                BlasterProStop,
                                RenderTickBlasterPro,
                                SetTempoDouble,
                                MixerChannelLevel,
                                0,
                                0,
                                0};

MusicResult RegisterBlasterPro() { return RegisterDriver(blasterProDriver); }

}  // namespace music::inline MUSIC_BUILD
