#include <emscripten.h>

#include "Turns.h"
#include "host/Sleep.h"

namespace host {
namespace web {
namespace {
uint64_t turns = 0;
}

void GiveTurn(unsigned ms) {
  ++turns;
  emscripten_sleep(ms);
}

uint64_t TurnsGiven() { return turns; }

}  // namespace web

// The browser runs its tasks (drawing, sound, keys) while the run is unwound here.
void SleepUntil(std::chrono::steady_clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
  if (left.count() > 0) web::GiveTurn(static_cast<unsigned>(left.count()));
}

void SleepFor(std::chrono::milliseconds duration) {
  web::GiveTurn(static_cast<unsigned>(duration.count() > 0 ? duration.count() : 0));
}

}  // namespace host
