#include "ParallelDac.h"

#include "PortBus.h"

namespace pc {

ParallelDac::ParallelDac(uint16_t dataPort, const Clock& clock, Timer& timer, PortBus& bus)
    : TimerRateSound(clock, timer),
      port_(dataPort),
      bus_(bus) {
  // The data port reads back what the port drives.
  bus_.Bind(port_, port_,
            {[this](uint16_t) { return latch_; },
             [this](uint16_t, uint8_t v) {
               if (kept_ == kWritesKept) [[unlikely]]
                 RenderUpTo(clock_.Now());
               writes_[kept_++] = {clock_.Now(), v};
               latch_ = v;
             },
             {},
             {}});
}

ParallelDac::~ParallelDac() { bus_.Unbind(port_, port_); }

// Each kept write ends the periods before it, as it would have at its own time; a
// change of rate renders first, so every write kept falls in the present grid, and the
// grid follows the rate once, before the first of them.
void ParallelDac::RenderUpTo(uint64_t now) {
  FollowRate();
  size_t i = 0;
  if (!written_) {
    if (kept_ == 0) {
      periods_.SkipTo(now);
      return;
    }
    periods_.SkipTo(writes_[0].at);
    written_ = true;
    sounding_ = writes_[0].value;
    i = 1;
  }
  size_t n = 0;
  const auto periodsUpTo = [&](uint64_t t) __attribute__((always_inline)) {
    const int16_t level = SoundStream::FromUnsigned8(sounding_);
    while (periods_.End() <= t) {
      if (n == 0 && !stream.Open()) stream.Begin(periods_.Start(), periods_.Rate(), 1);
      levels_[n++] = level;
      periods_.Next();
      if (n == levels_.size()) {
        stream.PushFrames(levels_.data(), n);
        n = 0;
      }
    }
  };
  for (; i < kept_; ++i) {
    periodsUpTo(writes_[i].at);
    sounding_ = writes_[i].value;
  }
  kept_ = 0;
  periodsUpTo(now);
  if (n != 0) stream.PushFrames(levels_.data(), n);
}

}  // namespace pc
