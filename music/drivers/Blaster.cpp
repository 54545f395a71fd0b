#include "Blaster.h"

#include "../Mixer.h"
#include "../Sequencer.h"
#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {

blaster::CardState blasterState;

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

DriverTable blasterDriver = {kDeviceBlaster, MakeTemplate(DeviceTemplate(kDeviceBlaster)),
                             BlasterInit,    BlasterStart,
                             BlasterStop,    RenderTickBlaster,
                             SetTempoMono,   MixerChannelLevel,
                             0,              0,
                             0};

MusicResult RegisterBlaster() { return RegisterDriver(blasterDriver); }

}  // namespace music::inline MUSIC_BUILD
