#pragma once
// Waiting on the platform's terms: a native run's thread sleeps; a web page's run hands the
// browser its turn meanwhile, so that the page draws, plays and takes keys.
#include <chrono>

namespace host {

void SleepUntil(std::chrono::steady_clock::time_point when);
void SleepFor(std::chrono::milliseconds duration);

}  // namespace host
