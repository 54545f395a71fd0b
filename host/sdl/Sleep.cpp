#include "host/Sleep.h"

#include <time.h>

#include <cerrno>
#include <thread>

namespace host {

// One call to an absolute deadline on the steady clock's own clock, rather than a reading
// of the clock and a relative sleep.
void SleepUntil(std::chrono::steady_clock::time_point when) {
  static_assert(std::chrono::steady_clock::is_steady);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  if (ns <= 0) return;
  const timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {}
}
void SleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace host
