#include "Speaker.h"

#include <algorithm>

namespace pc {

PcSpeaker::PcSpeaker(const Clock& clock, Timer& timer) : TimerRateSound(clock, timer) {
  renderedTo_ = periods_.Start();
  timer_.beforeSpeakerChange = [this] { RenderUpTo(clock_.Now()); };
}

PcSpeaker::~PcSpeaker() { timer_.beforeSpeakerChange = nullptr; }

void PcSpeaker::RenderUpTo(uint64_t now) {
  if (FollowRate()) {
    renderedTo_ = periods_.Start();
    high_ = 0;
  }
  if (now < renderedTo_) return;
  if (!connected) {
    periods_.SkipTo(now);
    renderedTo_ = now;
    high_ = 0;
    return;
  }
  // The one-shot restarted once a period with the data bit on, the driver's way: the
  // channel stays as it is for the whole stretch, so its high clocks are one subtraction.
  if (const uint64_t highFrom = timer_.HighFrom(2); DataOn() && highFrom != kNever) [[likely]] {
    const auto highIn = [highFrom](uint64_t from, uint64_t to) {
      const uint64_t first = std::max(from, highFrom);
      return to > first ? to - first : 0;
    };
    while (periods_.End() <= now) {
      const uint64_t high = high_ + highIn(renderedTo_, periods_.End());
      if (!stream.Open()) stream.Begin(periods_.Start(), periods_.Rate(), 1);
      stream.Push(static_cast<int16_t>(high * kFullLevel / (periods_.End() - periods_.Start())));
      high_ = 0;
      renderedTo_ = periods_.End();
      periods_.Next();
    }
    high_ += highIn(renderedTo_, now);
    renderedTo_ = now;
    return;
  }
  while (periods_.End() <= now) {
    high_ += High(renderedTo_, periods_.End());
    if (high_ == 0 && !DataOn()) {
      // Nothing to hear until the data bit comes on, which renders first.
      stream.End();
      periods_.SkipTo(now);
      renderedTo_ = periods_.Start();
      break;
    }
    const uint64_t length = periods_.End() - periods_.Start();
    if (!stream.Open()) stream.Begin(periods_.Start(), periods_.Rate(), 1);
    stream.Push(static_cast<int16_t>(high_ * kFullLevel / length));
    high_ = 0;
    renderedTo_ = periods_.End();
    periods_.Next();
  }
  high_ += High(renderedTo_, now);
  renderedTo_ = now;
}

}  // namespace pc
