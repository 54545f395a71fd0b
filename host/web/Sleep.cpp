#include <emscripten.h>

#include "host/Sleep.h"

namespace host {

// The browser runs its tasks (drawing, sound, keys) while the run is unwound here.
void SleepUntil(std::chrono::steady_clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
  if (left.count() > 0) emscripten_sleep(static_cast<unsigned>(left.count()));
}

void SleepFor(std::chrono::milliseconds duration) {
  emscripten_sleep(static_cast<unsigned>(duration.count() > 0 ? duration.count() : 0));
}

}  // namespace host
