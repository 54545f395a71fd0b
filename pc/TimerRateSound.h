#pragma once
// Output periods of a device that sounds at the timer's rate (the speaker, the DAC):
// one sample per count of channel 0, the rate a driver sets to send one byte per
// interrupt. A slow count (the BIOS's 18.2 Hz) is cut into equal parts of at most
// kMaxPeriodClocks, so a device driven at its own pace between interrupts is still heard.
#include <cstdint>

#include "Clock.h"
#include "Pit.h"
#include "SoundStream.h"

namespace pc {

class TimerPeriods {
public:
  static constexpr uint32_t kMaxPeriodClocks = 64;  // 18.6 kHz

  // Periods of `count` clocks from `origin` on, the first one starting there.
  void Restart(uint64_t origin, uint32_t count) {
    origin_ = origin;
    count_ = count;
    parts_ = (count + kMaxPeriodClocks - 1) / kMaxPeriodClocks;
    index_ = 0;
    start_ = origin;
    end_ = Boundary(1);
  }
  // The period running now: [Start(), End()).
  uint64_t Start() const { return start_; }
  uint64_t End() const { return end_; }
  void Next() {
    ++index_;
    start_ = end_;
    end_ = parts_ == 1 ? end_ + count_ : Boundary(index_ + 1);
  }
  // Moves on to the period that contains t, passing over whole ones.
  void SkipTo(uint64_t t) {
    if (t < end_) return;
    // Mostly one period on, as at each byte of an unheard device: no division for that.
    Next();
    if (t < end_) return;
    index_ = (t - origin_) * parts_ / count_;
    start_ = Boundary(index_);
    end_ = Boundary(index_ + 1);
    while (end_ <= t) Next();
  }
  SoundRate Rate() const { return {static_cast<uint64_t>(kPitHz) * parts_, count_}; }
  // Whether every period is one whole count, so that a loop can step them by Count()
  // clocks and then pass them in one call.
  bool Whole() const { return parts_ == 1; }
  uint32_t Count() const { return count_; }
  void PassWhole(uint64_t periods) {
    index_ += periods;
    start_ += periods * count_;
    end_ = start_ + count_;
  }

private:
  uint64_t Boundary(uint64_t index) const { return origin_ + index * count_ / parts_; }

  uint64_t origin_ = 0;
  uint32_t count_ = 65536;
  uint32_t parts_ = 1024;
  uint64_t index_ = 0;
  uint64_t start_ = 0;
  uint64_t end_ = 64;
};

// A sound device whose samples are the timer's output periods. It follows channel 0: when
// the count changes, what was played at the old rate is rendered and a new run begins.
class TimerRateSound : public SoundSource, public Timer::RateWatcher {
public:
  TimerRateSound(const Clock& clock, Timer& timer) : clock_(clock), timer_(timer) {
    periods_.Restart(timer.CountStart(0), timer.Count(0));
    timer_.Watch(this);
  }
  ~TimerRateSound() override { timer_.Unwatch(this); }
  TimerRateSound(const TimerRateSound&) = delete;
  TimerRateSound& operator=(const TimerRateSound&) = delete;

  void BeforeRateChange(uint64_t at) override {
    RenderUpTo(at);
    rateChanged_ = true;
    changedAt_ = at;
  }

protected:
  // The first step of every render: a count that began since the last one starts a new
  // grid there. A channel stopped by its control word keeps the old grid until its count.
  // Returns true when the grid started afresh (the open run ends; a part period is lost).
  bool FollowRate() {
    if (!rateChanged_) return false;
    rateChanged_ = false;
    if (!timer_.Periodic(0)) return false;
    periods_.Restart(changedAt_, timer_.Count(0));
    stream.End();
    return true;
  }

  const Clock& clock_;
  Timer& timer_;
  TimerPeriods periods_;

private:
  bool rateChanged_ = false;
  uint64_t changedAt_ = 0;
};

}  // namespace pc
