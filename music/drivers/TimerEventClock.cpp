#include "TimerEventClock.h"

namespace music::inline MUSIC_BUILD {

// At every event the countdown lies in (-1, 0]: the old handler's ideal time is that far
// behind. Adding whole interrupts moves the next event exactly that far; adding the
// increment moves it to the next old-handler call, one interrupt later than its whole part
// when the fraction carries. `other` is kept as the exact distance, carry included, so
// that the fills stay on their own grid of one per pass: the output side and the producer
// keep pace for good. (Leaving the carry out of it would push every later fill back by
// it, and the output side would gain about 15 bytes a second on the producer at 41 kHz
// and catch up with it within two minutes of play.)

void StartTimerEventClock(TimerEventClock& clock, uint16_t timerCount, uint16_t passBytes) {
  clock.increment = OldHandlerIncrement(timerCount);
  clock.countdown = 1;
  const int32_t interval = static_cast<int32_t>(clock.increment >> 16);
  // The first old-handler call at least one interrupt after the first fill.
  clock.other = static_cast<uint16_t>(interval > passBytes + 1 ? interval - passBytes : 1);
  clock.nextKind = TimerEventClock::Next::kFill;
}

TimerEvent TimerEventDue(TimerEventClock& clock, uint16_t passBytes) {
  using Next = TimerEventClock::Next;
  const int32_t fraction = static_cast<int32_t>(clock.increment & 0xFFFF);
  // Whether the next old-handler interval takes one interrupt over its whole part.
  const int32_t carry = clock.countdown + fraction > 0 ? 1 : 0;
  if (clock.nextKind != Next::kOldHandler) {
    const int32_t toFill = passBytes - (clock.nextKind == Next::kFillOneLate ? 1 : 0);
    if (toFill < clock.other) {
      clock.other = static_cast<uint16_t>(clock.other - toFill);
      clock.countdown += toFill << 16;
      clock.nextKind = Next::kFill;
    } else {
      // The old handler comes first, also when both fall due together.
      clock.countdown += ((clock.other - carry) << 16) + fraction;
      clock.other = static_cast<uint16_t>(toFill - clock.other);
      clock.nextKind = Next::kOldHandler;
    }
    return TimerEvent::kFill;
  }
  const int32_t toOld = static_cast<int32_t>(clock.increment >> 16) + carry;
  if (clock.other == 0) {
    // The fill fell due with this call: it follows one interrupt later.
    clock.countdown += 1 << 16;
    clock.other = static_cast<uint16_t>(toOld - 1);
    clock.nextKind = Next::kFillOneLate;
  } else if (clock.other < toOld) {
    clock.countdown += clock.other << 16;
    clock.other = static_cast<uint16_t>(toOld - clock.other);
    clock.nextKind = Next::kFill;
  } else {
    // A pass longer than the old handler's interval (slow tempos at low rates): the old
    // handler comes round again before the fill.
    clock.countdown += static_cast<int32_t>(clock.increment);
    clock.other = static_cast<uint16_t>(clock.other - toOld);
  }
  return TimerEvent::kOldHandler;
}

}  // namespace music::inline MUSIC_BUILD
