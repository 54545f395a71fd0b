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
               RenderUpTo(clock_.Now());
               written_ = true;
               latch_ = v;
             },
             {},
             {}});
}

ParallelDac::~ParallelDac() { bus_.Unbind(port_, port_); }

void ParallelDac::RenderUpTo(uint64_t now) {
  FollowRate();
  if (!written_) {
    periods_.SkipTo(now);
    return;
  }
  if (periods_.End() > now) return;
  if (!stream.Open()) stream.Begin(periods_.Start(), periods_.Rate(), 1);
  const int16_t level = SoundStream::FromUnsigned8(latch_);
  do {
    stream.Push(level);
    periods_.Next();
  } while (periods_.End() <= now);
}

}  // namespace pc
