#include "ParallelDac.h"

#include <algorithm>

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
  if (periods_.Whole()) {
    RenderWhole(i, now);
    return;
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

// The drivers' case, periods of one whole count: how many end by now is one division, so
// the levels go straight into the stream, the grid stepped in locals.
void ParallelDac::RenderWhole(size_t i, uint64_t now) {
  const size_t i0 = i;
  const uint64_t count = periods_.Count();
  uint64_t end = periods_.End();
  const size_t kept = kept_;
  kept_ = 0;
  if (end > now) {
    if (kept > i0) sounding_ = writes_[kept - 1].value;
    return;
  }
  const uint64_t periods = (now - end) / count + 1;
  if (!stream.Open()) stream.Begin(periods_.Start(), periods_.Rate(), 1);
  int16_t* out = stream.Extend(static_cast<size_t>(periods));
  int16_t level = SoundStream::FromUnsigned8(sounding_);
  for (; i < kept; ++i) {
    // A write is never later than the render; were it so, the room would still hold.
    for (const uint64_t t = std::min(writes_[i].at, now); end <= t; end += count) *out++ = level;
    level = SoundStream::FromUnsigned8(writes_[i].value);
  }
  for (; end <= now; end += count) *out++ = level;
  if (kept > i0) sounding_ = writes_[kept - 1].value;
  periods_.PassWhole(periods);
}

}  // namespace pc
