#include "Speaker.h"

#include <algorithm>

namespace pc {

PcSpeaker::PcSpeaker(const Clock& clock, Timer& timer) : TimerRateSound(clock, timer) {
  renderedTo_ = periods_.Start();
  timer_.beforeSpeakerChange = [this] { BeforeChange(clock_.Now()); };
}

PcSpeaker::~PcSpeaker() { timer_.beforeSpeakerChange = nullptr; }

// The driver's pulse restarts the one-shot with the data bit on: what the line did until
// then is known from the channel now, and kept. (`connected` is set once, when the
// machine is built.)
void PcSpeaker::BeforeChange(uint64_t now) {
  if (connected && kept_ < kStretchesKept && DataOn()) {
    if (const uint64_t highFrom = timer_.HighFrom(2); highFrom != kNever) [[likely]] {
      stretches_[kept_++] = {now, highFrom};
      return;
    }
  }
  RenderUpTo(now);
}

// A kept stretch renders as it would have at its end; a change of rate renders first, so
// the grid follows the rate before the first of them.
void PcSpeaker::RenderOneShot(uint64_t now, uint64_t highFrom) {
  if (FollowRate()) {
    renderedTo_ = periods_.Start();
    high_ = 0;
  }
  if (now < renderedTo_) return;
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
}

void PcSpeaker::RenderUpTo(uint64_t now) {
  for (size_t i = 0; i < kept_; ++i) RenderOneShot(stretches_[i].end, stretches_[i].highFrom);
  kept_ = 0;
  if (connected) {
    // The channel stays as it is up to now: with the driver's one-shot and the data bit
    // on, its high clocks are one subtraction.
    if (const uint64_t highFrom = timer_.HighFrom(2); DataOn() && highFrom != kNever) {
      RenderOneShot(now, highFrom);
      return;
    }
  }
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
