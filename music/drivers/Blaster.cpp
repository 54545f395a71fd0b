#include "Blaster.h"

#include <algorithm>
#include <bit>

#include "../Mixer.h"
#include "../Vectors.h"
#include "../Sequencer.h"
#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {

blaster::CardState blasterState;

#if MUSIC_OLDER_VARIANT
namespace {

using namespace blaster;

constexpr uint16_t kResetCountdown = 256;
// Reads of the data port for the reset's answer.
constexpr int kAnswerReads = 64;
// The older driver always plays on DMA channel 1, whatever the environment says.
constexpr uint8_t kChannel = 1;
constexpr uint16_t kAddressPort = 2 * kChannel;
constexpr uint16_t kCountPort = 2 * kChannel + 1;
constexpr uint8_t kDspPause = 0xD0;
constexpr uint8_t kDspContinue = 0xD4;
// From this offset in its 64 KB page on the ring would cross into the next page; it then
// moves on by this much.
constexpr uint32_t kRingCrossesFrom = 0x10000 - kRingBytes;
constexpr uint16_t kRingMove = 4096;
constexpr uint16_t kPrimaryCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

pc::FarPointer oldVector{};

// One single-cycle block after the other; the DMA controller runs on over the ring. A
// block that reaches past what the polls have rendered plays old bytes: an underrun.
void SingleCycleHandler() {
  const uint16_t port = blasterDriver.port;
  pc::In8(static_cast<uint16_t>(port + kDspReadStatus));
  WriteDspWord(port, kDspSingleCycle, static_cast<uint16_t>(blasterState.blockSize - 1));
  AdvanceReadPos(blasterState);
  const auto lead = static_cast<uint16_t>((outputRing.writePos.load() - outputRing.readPos.load()) & kRingMask);
  if (lead < blasterState.blockSize && producerEnabled.load()) pc::CountOutputUnderrun();
  pc::Out8(kPrimaryCommand, kEndOfInterrupt);
}

void ProgramChannel() {
  const uint32_t physical = pc::Physical(outputRing.segment, outputRing.ringOffset);
  if ((physical & 0xFFFF) >= kRingCrossesFrom) {
    PlaceRing(outputRing.segment, static_cast<uint16_t>(outputRing.ringOffset + kRingMove));
  }
  const uint32_t address = pc::Physical(outputRing.segment, outputRing.ringOffset);
  pc::Out8(kDmaMask, static_cast<uint8_t>(kChannel + kDmaMaskOn));
  pc::Out8(kDmaClearFlipFlop, 0);
  pc::Out8(kDmaMode, static_cast<uint8_t>(kDmaModeAutoInit + kChannel));
  WriteDma16(kAddressPort, static_cast<uint16_t>(address));
  WriteDma16(kCountPort, kRingBytes - 1);
  pc::Out8(kDmaPagePorts[kChannel], static_cast<uint8_t>(address >> 16));
}

// The card is set up here down to a first block, which waits paused until Start. A line
// above 7 is one the older output switching cannot open (its vector would be a BIOS
// service's), so such a card counts as not answering.
MusicResult BlasterInit() {
  const uint16_t port = blasterDriver.port;
  const uint8_t line = blasterDriver.irq;
  if (line >= 8) return Fail(kErrNoDsp);
  ResetDsp(port, kResetCountdown);
  if (!ReadResetAnswer(port, kAnswerReads)) return Fail(kErrNoDsp);
  oldVector = GetVector(VectorOfLine(line));
  const auto chunk = static_cast<uint16_t>(outputRing.chunkBytes.load() / 2);
  outputRing.chunkBytes.store(chunk);
  blasterState.blockSize = std::bit_floor(static_cast<uint16_t>(std::max(chunk / 2, 1)));
  ProgramChannel();
  const auto tc = static_cast<uint8_t>(256 - 54925 / std::max<uint16_t>(rateValue, 1));
  const bool ok = WriteDsp(port, kDspTimeConstant) && WriteDsp(port, tc) &&
                  WriteDspWord(port, kDspSingleCycle, static_cast<uint16_t>(blasterState.blockSize - 1)) &&
                  WriteDsp(port, kDspPause);
  return ok ? Ok() : Fail(kErrNoDsp);
}

void BlasterStart() {
  const uint16_t port = blasterDriver.port;
  InstallHandler(blasterDriver.irq, SingleCycleHandler);
  WriteDsp(port, kDspSpeakerOn);
  WriteDsp(port, kDspContinue);
  pc::Out8(kDmaMask, kChannel);
}

void BlasterStop() {
  const uint16_t port = blasterDriver.port;
  WriteDsp(port, kDspPause);
  WriteDsp(port, kDspSpeakerOff);
  pc::Out8(kDmaMask, static_cast<uint8_t>(kChannel + kDmaMaskOn));
  SetVector(VectorOfLine(blasterDriver.irq), oldVector);
}

}  // namespace

DriverTable blasterDriver = {MakeTemplate(DeviceTemplate(kDeviceBlaster)),
                             BlasterInit,
                             BlasterStart,
                             nullptr,
                             BlasterStop,
                             RenderTickMono,
                             0,
                             0,
                             0};

#else
namespace {

using namespace blaster;

constexpr uint16_t kResetCountdown = 1024;

bool SingleCycle() { return blasterState.dspVersion <= kVersionSingleCycleLast; }

// Older DSPs play one block per command: the next one starts where the DMA controller
// stands. A DSP that stays busy here gets no next block and output stops.
void SingleCycleHandler() {
  const uint16_t port = blasterDriver.port;
  pc::In8(static_cast<uint16_t>(port + kDspReadStatus));
  WriteDsp(port, kDspSingleCycle);
  AdvanceReadPos(blasterState);
  const auto length = static_cast<uint16_t>(blasterState.blockSize - 1);
  WriteDsp(port, static_cast<uint8_t>(length));
  WriteDsp(port, static_cast<uint8_t>(length >> 8));
  EndInterrupt(blasterDriver.irq);
  PlayedBytesStep(blasterState);
}

void AutoInitHandler() {
  pc::In8(static_cast<uint16_t>(blasterDriver.port + kDspReadStatus));
  AdvanceReadPos(blasterState);
  EndInterrupt(blasterDriver.irq);
  PlayedBytesStep(blasterState);
}

// A DSP that does not answer the reset, or that stays silent or busy during the version
// query, fails with 0x104 before the DMA channel is touched.
MusicResult BlasterInit() {
  const uint16_t port = blasterDriver.port;
  if (!DetectDsp(port, kResetCountdown, blasterState.dspVersion)) return Fail(kErrNoDsp);
  ProgramRingDma(blasterDriver.dma);
  blasterState.playedBytes = 0;
  BuildVolumeTableScaled(sequencer.channelCount);
  return Ok();
}

void BlasterStop();

// A DSP that stays busy while it is programmed leaves output stopped, as Stop leaves it.
void BlasterStart() {
  const uint16_t port = blasterDriver.port;
  const uint8_t channel = blasterDriver.dma & 3;
  blasterState.blockSize = BlockSize();
  InstallHandler(blasterDriver.irq, SingleCycle() ? SingleCycleHandler : AutoInitHandler);
  pc::Out8(kDmaMask, channel);
  const uint8_t tc = MonoTimeConstant(mixRate10);
  SetFilters(port);
  const auto length = static_cast<uint16_t>(blasterState.blockSize - 1);
  bool ok = WriteDsp(port, kDspSpeakerOn) && WriteDsp(port, kDspTimeConstant) && WriteDsp(port, tc);
  if (ok && SingleCycle()) {
    ok = WriteDspWord(port, kDspSingleCycle, length);
  } else if (ok) {
    ok = WriteDspWord(port, kDspBlockSize, length) && WriteDsp(port, kDspAutoInitHighSpeed);
  }
  if (!ok) BlasterStop();
}

void BlasterStop() {
  const uint16_t port = blasterDriver.port;
  ResetDsp(port, kResetCountdown);
  StopDma(blasterDriver.dma);
  WriteDsp(port, kDspSpeakerOff);
  ChangeMixer(port, kMixerOutput, kOutputFilterBit, 0);
  ChangeMixer(port, kMixerInput, kInputFilterBit, 0);
}

}  // namespace

DriverTable blasterDriver = {kDeviceBlaster,
                             MakeTemplate(DeviceTemplate(kDeviceBlaster)),
                             BlasterInit,
                             BlasterStart,
                             BlasterStop,
                             RenderTickBlaster,
                             SetTempoMono,
                             MixerChannelLevel,
                             0,
                             0,
                             0};

MusicResult RegisterBlaster() { return RegisterDriver(blasterDriver); }

#endif

}  // namespace music::inline MUSIC_BUILD
