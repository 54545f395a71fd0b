/*
 * Adds to the DOS time of day the time by which the timer clocks of the counted interrupts exceed
 * those that the old handler's calls stand for, or takes it off when they fall short.
 */
#include "PlayTime.h"

#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {
namespace {

// The timer clock as the drivers reckon it, and the clocks of one BIOS tick.
constexpr int64_t kTimerHz = 1193180;
constexpr int64_t kClocksPerTick = 65536;
constexpr int64_t kHundredthsPerDay = 24 * 60 * 60 * 100;

int64_t TimeOfDay() {
  pc::Regs r;
  r.SetAh(0x2C);
  pc::Intr(0x21, r);
  return (((r.cx >> 8) * 60 + (r.cx & 0xFF)) * 60 + (r.dx >> 8)) * 100 + (r.dx & 0xFF);
}

void SetTimeOfDay(int64_t hundredths) {
  const int64_t seconds = hundredths / 100;
  pc::Regs r;
  r.SetAh(0x2D);
  r.cx = static_cast<uint16_t>((seconds / 3600) << 8 | (seconds / 60) % 60);
  r.dx = static_cast<uint16_t>((seconds % 60) << 8 | hundredths % 100);
  pc::Intr(0x21, r);
}

}  // namespace

void AddPlayTimeToClock(uint32_t interrupts, uint16_t timerCount, uint32_t oldHandlerCalls) {
  // The timer takes a count of 0 as 65536.
  const int64_t count = timerCount != 0 ? timerCount : kClocksPerTick;
  // 1000 interrupts at count 16384 with 200 old calls leave 3276800 clocks, which round to 275
  // hundredths.
  const int64_t missed =
      static_cast<int64_t>(interrupts) * count - static_cast<int64_t>(oldHandlerCalls) * kClocksPerTick;
  // To the nearest hundredth, either way.
  const int64_t hundredths = (missed * 100 + (missed >= 0 ? kTimerHz / 2 : -kTimerHz / 2)) / kTimerHz;
  if (hundredths == 0) return;
  // The remainder keeps a negative sign, so a day is added before reducing again: 5 less 10 gives
  // 8639995.
  const int64_t day = ((TimeOfDay() + hundredths) % kHundredthsPerDay + kHundredthsPerDay) % kHundredthsPerDay;
  SetTimeOfDay(day);
}

}  // namespace music::inline MUSIC_BUILD
