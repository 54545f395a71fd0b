#include "Speaker.h"

#include <algorithm>

namespace pc {
namespace {

constexpr uint64_t kMaxLength = TimerPeriods::kMaxPeriodClocks;

// Every level a period of at most kMaxLength clocks can have, so that no sample takes a
// division: high * kFullLevel / length.
struct LevelTable {
  int16_t level[kMaxLength + 1][kMaxLength + 1] = {};
  constexpr LevelTable() {
    for (uint64_t length = 1; length <= kMaxLength; ++length) {
      for (uint64_t high = 0; high <= length; ++high)
        level[length][high] = static_cast<int16_t>(high * PcSpeaker::kFullLevel / length);
    }
  }
};
constexpr LevelTable kLevels;

int16_t LevelOf(uint64_t high, uint64_t length) {
  if (length <= kMaxLength && high <= length) [[likely]]
    return kLevels.level[length][high];
  return static_cast<int16_t>(high * PcSpeaker::kFullLevel / length);
}

}  // namespace

PcSpeaker::PcSpeaker(const Clock& clock, Timer& timer) : TimerRateSound(clock, timer) {
  renderedTo_ = periods_.Start();
  DropKept();
  Hook();
}

PcSpeaker::~PcSpeaker() {
  if (hooked_) timer_.beforeSpeakerChange = nullptr;
  timer_.keepAt = nullptr;
  timer_.keepRoom = 0;
}

void PcSpeaker::Hook() {
  timer_.beforeSpeakerChange = [this] { BeforeChange(); };
  hooked_ = true;
}

void PcSpeaker::BeforeChange() {
  if (const uint64_t highFrom = timer_.HighFrom(2);
      highFrom != kNever && DataOn() && connected && Kept() < kStretchesKept) [[likely]] {
    *timer_.keepAt++ = {clock_.Now(), highFrom};
    timer_.keepRoom = kStretchesKept - Kept();
    return;
  }
  RenderUpTo(clock_.Now());
}

// Each stretch mostly ends one period. With periods of one whole count, how many end by
// the last stretch is one division, so the levels go straight into the stream, the grid
// stepped in locals.
void PcSpeaker::RenderKept() {
  const size_t kept = Kept();
  DropKept();
  if (kept == 0) return;
  if (!periods_.Whole()) {
    for (size_t i = 0; i < kept; ++i) RenderOneShot(stretches_[i].at, stretches_[i].highFrom);
    return;
  }
  const uint64_t count = periods_.Count();  // at most kMaxLength
  const int16_t* levels = kLevels.level[count];
  uint64_t from = renderedTo_, high = high_, end = periods_.End();
  const uint64_t last = std::max(stretches_[kept - 1].at, from);
  const uint64_t periods = end <= last ? (last - end) / count + 1 : 0;
  int16_t* out = nullptr;
  if (periods != 0) {
    if (!stream.Open()) stream.Begin(periods_.Start(), periods_.Rate(), 1);
    out = stream.Extend(static_cast<size_t>(periods));
  }
  for (size_t i = 0; i < kept; ++i) {
    // The stretches come in time order; held within [from, last] whatever they say.
    const uint64_t to = std::clamp(stretches_[i].at, from, last), highFrom = stretches_[i].highFrom;
    for (; end <= to; end += count) {
      const uint64_t first = std::max(from, highFrom);
      high += end > first ? end - first : 0;
      *out++ = high <= count ? levels[high] : LevelOf(high, count);
      high = 0;
      from = end;
    }
    const uint64_t first = std::max(from, highFrom);
    high += to > first ? to - first : 0;
    from = to;
  }
  periods_.PassWhole(periods);
  renderedTo_ = from;
  high_ = high;
}

void PcSpeaker::RenderOneShot(uint64_t to, uint64_t highFrom) {
  if (to < renderedTo_) return;
  const auto highIn = [highFrom](uint64_t from, uint64_t end) {
    const uint64_t first = std::max(from, highFrom);
    return end > first ? end - first : 0;
  };
  while (periods_.End() <= to) {
    const uint64_t high = high_ + highIn(renderedTo_, periods_.End());
    if (!stream.Open()) stream.Begin(periods_.Start(), periods_.Rate(), 1);
    stream.Push(LevelOf(high, periods_.End() - periods_.Start()));
    high_ = 0;
    renderedTo_ = periods_.End();
    periods_.Next();
  }
  high_ += highIn(renderedTo_, to);
  renderedTo_ = to;
}

void PcSpeaker::RenderUpTo(uint64_t now) {
  if (FollowRate()) {
    renderedTo_ = periods_.Start();
    high_ = 0;
  }
  if (!connected) {
    // Nothing listens: the timer need not call until the speaker is connected again.
    if (hooked_) timer_.beforeSpeakerChange = nullptr;
    hooked_ = false;
    DropKept();
    if (now < renderedTo_) return;
    periods_.SkipTo(now);
    renderedTo_ = now;
    high_ = 0;
    return;
  }
  if (!hooked_) {
    // What the line did while nobody listened is not known: the sound starts afresh here.
    Hook();
    if (now >= renderedTo_) {
      periods_.SkipTo(now);
      renderedTo_ = now;
      high_ = 0;
    }
  }
  RenderKept();
  if (now < renderedTo_) return;
  // The one-shot restarted once a period with the data bit on, the driver's way: the
  // channel stays as it is for the whole stretch, so its high clocks are one subtraction.
  if (const uint64_t highFrom = timer_.HighFrom(2); DataOn() && highFrom != kNever) [[likely]] {
    RenderOneShot(now, highFrom);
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
    stream.Push(LevelOf(high_, length));
    high_ = 0;
    renderedTo_ = periods_.End();
    periods_.Next();
  }
  high_ += High(renderedTo_, now);
  renderedTo_ = now;
}

}  // namespace pc
