#include "Speaker.h"

#include "../Mixer.h"
#include "../Sequencer.h"
#include "BlasterCard.h"
#include "SpeakerLevelTable.h"
#include "TimerOutput.h"
#include "pc/Pc.h"

namespace music {

TimerEventClock speakerClock{};

namespace {

using namespace timer_output;

constexpr uint8_t kChannel2OneShot = 0x90;  // channel 2, low byte only, mode 0
constexpr uint8_t kGateAndData = 0x03;

// Each write restarts channel 2's one-shot: the line is low for that many clocks and high
// for the rest of the period.
void SpeakerHandler() {
  const auto r = static_cast<uint16_t>((outputRing.readPos.load(std::memory_order_relaxed) + 1) & kRingMask);
  outputRing.readPos.store(r, std::memory_order_relaxed);
  pc::Out8(kTimerChannel2, kSpeakerLevelTable[outputRing.bytes[r]]);
  EndTimerInterrupt(speakerClock, kNonSpecificEoi, kLine0Eoi);
}

// Mixing runs at half the rate and the ring holds each sample twice, so the speaker
// still gets a byte per interrupt at the rate that was asked for.
MusicResult SpeakerInit() {
  speakerDriver.irq = 0;
  mixRate10 = static_cast<uint16_t>(mixRate10 / 2);
  BuildVolumeTableDivided(sequencer.channelCount);
  return Ok();
}

void SpeakerStart() {
  pc::DisableInterrupts();
  blaster::InstallHandler(0, SpeakerHandler);
  const auto count = static_cast<uint16_t>(TimerCountFor(mixRate10) / 2);
  SetTimerCount(count);
  StartTimerEventClock(speakerClock, count, PassBytes());
  pc::Out8(kTimerCommand, kChannel2OneShot);
  pc::Out8(kSpeakerPort, static_cast<uint8_t>(pc::In8(kSpeakerPort) | kGateAndData));
  pc::EnableInterrupts();
}

void SpeakerStop() {
  pc::Out8(kSpeakerPort, static_cast<uint8_t>(pc::In8(kSpeakerPort) & ~kGateAndData));
  pc::DisableInterrupts();
  SetTimerCount(0);
}

}  // namespace

DriverTable speakerDriver = {kDeviceSpeaker, MakeTemplate(DeviceTemplate(kDeviceSpeaker)),
                             SpeakerInit,    SpeakerStart,
                             SpeakerStop,    RenderTickSpeaker,
                             SetTempoDouble, MixerChannelLevel,
                             0,              0,
                             0};

MusicResult RegisterSpeaker() { return RegisterDriver(speakerDriver); }

}  // namespace music
