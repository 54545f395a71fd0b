#pragma once
// What the speaker, DAC and AdLib drivers share: timer channel 0 at one interrupt per
// output byte, their handler on line 0, and the end of each interrupt by the clock's event.
// The older build's speaker and DAC share their handler's vector through DOS, automatic
// end-of-interrupt while they play, a plain countdown to the previous timer handler and
// the play time put onto the clock at Stop.
#include <cstdint>

#include "../Variant.h"
#include "pc/Interrupts.h"
#include "pc/Pc.h"
#if !MUSIC_OLDER_VARIANT
#include "TimerEventClock.h"
#endif

namespace music::inline MUSIC_BUILD::timer_output {

inline constexpr uint16_t kTimerCommand = 0x43;
inline constexpr uint16_t kTimerChannel0 = 0x40;
inline constexpr uint16_t kTimerChannel2 = 0x42;
inline constexpr uint16_t kSpeakerPort = 0x61;
inline constexpr uint16_t kPrimaryCommand = 0x20;
inline constexpr uint8_t kNonSpecificEoi = 0x20;
inline constexpr uint8_t kLine0Eoi = 0x60;  // the specific end-of-interrupt for line 0

// The timer count for one interrupt per byte at mixRate10: 119318 div mixRate10.
uint16_t TimerCountFor(uint16_t rate10);
// Channel 0 in mode 3 with this count (0: 65536, the standard rate).
void SetTimerCount(uint16_t count);
// The timer's count read through a latch command.
uint16_t LatchTimerCount();

#if MUSIC_OLDER_VARIANT
struct OlderTimerOutput {
  pc::FarPointer oldVector;  // the timer handler before Start
  uint16_t count;            // timer clocks per interrupt
  uint16_t every;            // interrupts per call of the previous handler
  uint16_t countdown;
  uint32_t oldHandlerCalls;
};

// With interrupts disabled: the timer vector saved and set through DOS, channel 0 at
// `count`, the controller in automatic end-of-interrupt; interrupts back on.
void StartOlderTimerOutput(OlderTimerOutput& out, pc::Routine handler, uint16_t count, uint16_t every);
// Interrupts disabled, the timer back at its standard rate, the controller's normal
// end-of-interrupt and the vector back; then the play time onto the clock.
void StopOlderTimerOutput(OlderTimerOutput& out);
// The handler's byte: readPos one on, and that byte of the ring. An output that reaches
// writePos plays what the polls have not written yet, and counts as an underrun.
uint8_t NextRingByte();
// After the handler's byte: the interrupt counted, and every `every` interrupts the
// previous timer handler.
void OlderTimerStep(OlderTimerOutput& out);
#else
// The end of an interrupt at which the clock has an event: on the fill path `fillEoi` and
// OutputTick; when the old handler is due it is called, and ends the interrupt itself.
void EndTimerInterruptAtEvent(TimerEventClock& clock, uint8_t fillEoi);

// The end of a handler after its byte: the clock's step, then the end of the interrupt
// with `plainEoi` on the common path.
inline void EndTimerInterrupt(TimerEventClock& clock, uint8_t plainEoi, uint8_t fillEoi) {
  if (!CountDownTimerEvent(clock)) {
    pc::OutPrimaryCommand(plainEoi);
    return;
  }
  EndTimerInterruptAtEvent(clock, fillEoi);
}
#endif

}  // namespace music::inline MUSIC_BUILD::timer_output
