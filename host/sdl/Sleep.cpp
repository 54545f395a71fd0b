#include <thread>

#include "host/Sleep.h"

namespace host {

void SleepUntil(std::chrono::steady_clock::time_point when) { std::this_thread::sleep_until(when); }
void SleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace host
