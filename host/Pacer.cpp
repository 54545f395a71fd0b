#include "Pacer.h"

#include "Sleep.h"
#include "pc/Vga.h"

namespace host {
namespace {

using WallClock = std::chrono::steady_clock;

// Further behind the wall clock than this, pacing starts afresh instead of rushing to
// catch up.
constexpr auto kMaxLag = std::chrono::milliseconds(100);
// A run that spent a long stretch of virtual time between two frames (a device's
// busy-wait, say) is not made to sit out all of it again in wall time.
constexpr auto kMaxAhead = std::chrono::milliseconds(250);

}  // namespace

void Pacer::Start(uint64_t frame) {
  base_ = WallClock::now();
  baseFrame_ = frame;
}

bool Pacer::Pace(uint64_t frame) {
  const auto target =
      base_ + std::chrono::nanoseconds(static_cast<int64_t>((frame - baseFrame_) * 1'000'000'000 / pc::kRefreshHz));
  const auto now = WallClock::now();
  if (now > target + kMaxLag || target > now + kMaxAhead) {
    Start(frame);
    return true;
  }
  SleepUntil(target);
  return false;
}

}  // namespace host
