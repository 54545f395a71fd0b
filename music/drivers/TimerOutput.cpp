#include "TimerOutput.h"

#include "../Mixer.h"
#include "../Player.h"
#include "pc/Bios.h"
#include "pc/Pc.h"

namespace music::timer_output {
namespace {

constexpr uint8_t kChannel0Mode3 = 0x36;  // channel 0, low then high byte, square wave
constexpr uint8_t kChannel0Latch = 0x00;
constexpr uint32_t kTimerClocksPer10Hz = 119318;

}  // namespace

uint16_t TimerCountFor(uint16_t rate10) {
  return static_cast<uint16_t>(kTimerClocksPer10Hz / (rate10 == 0 ? 1u : rate10));
}

void SetTimerCount(uint16_t count) {
  pc::Out8(kTimerCommand, kChannel0Mode3);
  pc::Out8(kTimerChannel0, static_cast<uint8_t>(count));
  pc::Out8(kTimerChannel0, static_cast<uint8_t>(count >> 8));
}

uint16_t LatchTimerCount() {
  pc::Out8(kTimerCommand, kChannel0Latch);
  const uint8_t low = pc::In8(kTimerChannel0);
  return static_cast<uint16_t>(low | pc::In8(kTimerChannel0) << 8);
}

void EndTimerInterruptAtEvent(TimerEventClock& clock, uint8_t fillEoi) {
  // PassBytes is chunkBytes but for ticks of more than half the ring, which go in parts.
  if (TimerEventDue(clock, PassBytes()) == TimerEvent::kFill) {
    pc::Out8(kPrimaryCommand, fillEoi);
    OutputTick();
  } else {
    pc::CallAddress(SavedOutputVector(), pc::VectorOfLine(0));
  }
}

}  // namespace music::timer_output
