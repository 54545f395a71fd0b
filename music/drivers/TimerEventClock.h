#pragma once
// The one countdown by which a timer-driven driver (speaker, DAC, AdLib) decides, after
// each output byte, whether the producer is due or the previous timer handler, which keeps
// the time of day and expects one call per 65536 timer clocks on average.
#include <cstdint>

#include "../Variant.h"

namespace music::inline MUSIC_BUILD {

enum class TimerEvent : uint8_t { kNone, kFill, kOldHandler };

struct TimerEventClock {
  enum class Next : uint8_t {
    kFill,
    // A fill that fell due together with the old handler and follows it one interrupt
    // later: the fill after it comes one interrupt sooner.
    kFillOneLate,
    kOldHandler,
  };

  // 16.16: interrupts until the next event, which falls due once the countdown is no
  // longer above 0. The fraction carries what the old handler's interval has over whole
  // interrupts.
  int32_t countdown;
  // Interrupts from the next event to the next one of the other kind.
  uint16_t other;
  // 16.16: interrupts per old-handler call, 65536 / timer count.
  uint32_t increment;
  Next nextKind;
};

// The interrupts per old-handler call for a timer count: 2 x (2^31 div count), in 16.16.
constexpr uint32_t OldHandlerIncrement(uint16_t timerCount) {
  return 2u * (0x80000000u / (timerCount == 0 ? 65536u : timerCount));
}

// Start's values: the first event, a fill, comes with the first interrupt.
void StartTimerEventClock(TimerEventClock& clock, uint16_t timerCount, uint16_t passBytes);

// The rare step of an interrupt at which an event falls due; `passBytes` is what the
// producer renders in one pass.
TimerEvent TimerEventDue(TimerEventClock& clock, uint16_t passBytes);

// The common path of one interrupt's step, one decrement and one compare: true when an
// event falls due, which TimerEventDue then works out.
inline bool CountDownTimerEvent(TimerEventClock& clock) {
  clock.countdown -= 0x10000;
  return clock.countdown <= 0;
}

inline TimerEvent StepTimerEventClock(TimerEventClock& clock, uint16_t passBytes) {
  return CountDownTimerEvent(clock) ? TimerEventDue(clock, passBytes) : TimerEvent::kNone;
}

}  // namespace music::inline MUSIC_BUILD
