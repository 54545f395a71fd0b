#include "Adlib.h"

#include "../Mixer.h"
#include "../Sequencer.h"
#include "BlasterCard.h"
#include "SpeakerLevelTable.h"
#include "TimerOutput.h"
#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {

TimerEventClock adlibClock{};

namespace {

using namespace timer_output;

constexpr uint16_t kOplAddress = 0x388;  // status when read
constexpr uint16_t kOplData = 0x389;
// Status reads after the address and after the value: the chip's settling times.
constexpr int kAddressDelayReads = 7;
constexpr int kDataDelayReads = 46;
constexpr uint8_t kTimerFlags = 0xE0;

constexpr uint8_t kRegTimerControl = 0x04;
constexpr uint8_t kRegAttenuation = 0x40;  // operator 1 of channel 1: key scale and level
constexpr uint8_t kRegFrequencyLow = 0xA0;
constexpr uint8_t kRegKeyBlock = 0xB0;

// The freeze: re-key the note until channel 0 reads at least this, then wait for it to
// fall by kFreezeWait more. Each wait gives up after kFreezeReads reads, so a timer that
// does not run as the BIOS left it cannot hold the start for ever.
constexpr uint16_t kFreezeFloor = 0x1400;
constexpr uint16_t kFreezeWait = 0x752;
constexpr int kFreezeReads = 0x10000;

void WriteOpl(uint8_t reg, uint8_t value) {
  pc::Out8(kOplAddress, reg);
  for (int i = 0; i < kAddressDelayReads; ++i) pc::In8(kOplAddress);
  pc::Out8(kOplData, value);
  for (int i = 0; i < kDataDelayReads; ++i) pc::In8(kOplAddress);
}

// The address latch stays on the held operator's attenuation, so one data write per byte
// sets its level.
void AdlibHandler() {
  const auto r = static_cast<uint16_t>((outputRing.readPos.load(std::memory_order_relaxed) + 1) & kRingMask);
  outputRing.readPos.store(r, std::memory_order_relaxed);
  pc::Out8(kOplData, kSpeakerLevelTable[outputRing.bytes[r]]);
  EndTimerInterrupt(adlibClock, kNonSpecificEoi, kNonSpecificEoi);
}

MusicResult AdlibInit() {
  WriteOpl(kRegTimerControl, 0x60);  // both timers masked and stopped
  WriteOpl(kRegTimerControl, 0x80);  // their flags and the interrupt flag reset
  if (pc::In8(kOplAddress) & kTimerFlags) return Fail(kErrNoAdlib);
  adlibDriver.irq = 0;
  // Operator 1 of channel 1: multiplier 1, sustained, silent, instant attack, no decay,
  // sine; operator 2 silent; the two operators added.
  WriteOpl(0x00, 0x00);
  WriteOpl(0x20, 0x21);
  WriteOpl(kRegAttenuation, 0x3F);
  WriteOpl(0x60, 0xF0);
  WriteOpl(0x80, 0xF0);
  WriteOpl(0xE0, 0x00);
  WriteOpl(0x43, 0x3F);
  WriteOpl(0xC0, 0x01);
  BuildVolumeTableDivided(sequencer.channelCount);
  return Ok();
}

void AdlibStart() {
  pc::DisableInterrupts();
  blaster::InstallHandler(0, AdlibHandler);
  // Key the note (block 3, frequency number 28Fh, about 248 Hz) until the timer shows
  // enough of its count left, then let the wave run towards its crest and stop its phase
  // there: frequency 0 holds the operator's output.
  uint16_t count = 0;
  for (int i = 0; i < kFreezeReads; ++i) {
    WriteOpl(kRegKeyBlock, 0x00);
    WriteOpl(kRegFrequencyLow, 0x8F);
    WriteOpl(kRegKeyBlock, 0x2E);
    count = LatchTimerCount();
    if (count >= kFreezeFloor) break;
  }
  const auto target = static_cast<uint16_t>(count - kFreezeWait);
  for (int i = 0; i < kFreezeReads && LatchTimerCount() > target; ++i) {}
  WriteOpl(kRegKeyBlock, 0x20);
  WriteOpl(kRegFrequencyLow, 0x00);
  WriteOpl(kRegAttenuation, 0x3F);
  const uint16_t timerCount = TimerCountFor(mixRate10);
  SetTimerCount(timerCount);
  StartTimerEventClock(adlibClock, timerCount, PassBytes());
  pc::EnableInterrupts();
}

void AdlibStop() {
  pc::DisableInterrupts();
  WriteOpl(kRegKeyBlock, 0x00);
  SetTimerCount(0);
}

}  // namespace

DriverTable adlibDriver = {kDeviceAdlib,
                           MakeTemplate(DeviceTemplate(kDeviceAdlib)),
                           AdlibInit,
                           AdlibStart,
                           AdlibStop,
                           RenderTickAdlib,
                           SetTempoMono,
                           MixerChannelLevel,
                           0,
                           0,
                           0};

MusicResult RegisterAdlib() { return RegisterDriver(adlibDriver); }

}  // namespace music::inline MUSIC_BUILD
