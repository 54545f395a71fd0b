#include "Speaker.h"

#include <algorithm>
#include <array>

#include "../Mixer.h"
#include "../Sequencer.h"
#include "BlasterCard.h"
#include "SpeakerLevelTable.h"
#include "TimerOutput.h"
#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {

namespace {

using namespace timer_output;

constexpr uint8_t kChannel2OneShot = 0x90;  // channel 2, low byte only, mode 0
constexpr uint8_t kGateAndData = 0x03;

// Channel 2 restarts its one-shot at every byte written; the speaker is on.
void SpeakerOn() {
  pc::Out8(kTimerCommand, kChannel2OneShot);
  pc::Out8(kSpeakerPort, static_cast<uint8_t>(pc::In8(kSpeakerPort) | kGateAndData));
}

void SpeakerOff() { pc::Out8(kSpeakerPort, static_cast<uint8_t>(pc::In8(kSpeakerPort) & ~kGateAndData)); }

}  // namespace

#if MUSIC_OLDER_VARIANT
timer_output::OlderTimerOutput speakerOutput{};

namespace {

// The older speaker's ring holds the signed sums, so its level table is the one above with
// its halves swapped: silence, 0, comes at index 0.
constexpr std::array<uint8_t, 256> MakeSignedLevelTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = kSpeakerLevelTable[i ^ 0x80];
  return t;
}
constexpr std::array<uint8_t, 256> kSignedLevelTable = MakeSignedLevelTable();
static_assert(kSignedLevelTable[0] == 32, "silence is half the 64-clock period");

void SpeakerHandler() {
  pc::Out8(kTimerChannel2, kSignedLevelTable[NextRingByte()]);
  OlderTimerStep(speakerOutput);
}

// Mixing runs at half the rate and the ring holds each sample twice.
MusicResult SpeakerInit() {
  speakerDriver.irq = 0;
  outputRing.chunkBytes.store(static_cast<uint16_t>(outputRing.chunkBytes.load() / 2));
  rateValue = static_cast<uint16_t>(rateValue / 2);
  return Ok();
}

// A count of 65536 div r, halved again, so that the bytes come at twice the mixing rate;
// the previous handler every 2r of them, about once per 65536 clocks.
void SpeakerStart() {
  const auto count = static_cast<uint16_t>((65536 / std::max<uint16_t>(rateValue, 1)) / 2);
  StartOlderTimerOutput(speakerOutput, SpeakerHandler, count, static_cast<uint16_t>(2 * rateValue));
  SpeakerOn();
}

void SpeakerStop() {
  SpeakerOff();
  StopOlderTimerOutput(speakerOutput);
}

}  // namespace

DriverTable speakerDriver = {MakeTemplate(DeviceTemplate(kDeviceSpeaker)),
                             SpeakerInit,
                             SpeakerStart,
                             SpeakerHandler,
                             SpeakerStop,
                             RenderTickSpeaker,
                             0,
                             0,
                             0};
#else
TimerEventClock speakerClock{};

namespace {

using namespace timer_output;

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
  SpeakerOn();
  pc::EnableInterrupts();
}

void SpeakerStop() {
  SpeakerOff();
  pc::DisableInterrupts();
  SetTimerCount(0);
}

}  // namespace

DriverTable speakerDriver = {kDeviceSpeaker,
                             MakeTemplate(DeviceTemplate(kDeviceSpeaker)),
                             SpeakerInit,
                             SpeakerStart,
                             SpeakerStop,
                             RenderTickSpeaker,
                             SetTempoDouble,
                             MixerChannelLevel,
                             0,
                             0,
                             0};

MusicResult RegisterSpeaker() { return RegisterDriver(speakerDriver); }
#endif

}  // namespace music::inline MUSIC_BUILD
