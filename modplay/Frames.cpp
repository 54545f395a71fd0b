#include "Frames.h"

#include <algorithm>
#include <vector>

#include "host/SoundMix.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace modplay {

namespace {
// A millisecond: many timer periods of the timer-driven outputs, far less than a frame.
constexpr uint64_t kSettleClocks = pc::kPitHz / 1000;
}  // namespace

void SongClock::Follow(Direction direction, bool playingRow) {
  if (passFrames_ == 0 || passSeconds_ <= 0 || !nextPair_) return;
  int pair = nextPair_();
  if (playingRow && pair % 64 > 0) --pair;
  if (pair < 0 || static_cast<size_t>(pair) >= firstPlayed_.size() || firstPlayed_[static_cast<size_t>(pair)] < 0) {
    return;
  }
  const auto target = static_cast<uint64_t>(
      firstPlayed_[static_cast<size_t>(pair)] / passSeconds_ * static_cast<double>(passFrames_) + 0.5);
  uint64_t pass = at_ / passFrames_;
  const uint64_t offset = at_ % passFrames_;
  if (direction == kForward && target < offset) ++pass;
  if (direction == kBack && target > offset && pass > 0) --pass;
  at_ = pass * passFrames_ + std::min(target, passFrames_ - 1);
}

const pc::SoundStream* PlayingStream(uint64_t start) {
  pc::Machine& machine = pc::Current();
  pc::IdleUntil(start + kSettleClocks);
  machine.RenderSound();
  for (const pc::SoundSource* s : machine.soundSources) {
    if (s->stream.Open()) return &s->stream;
  }
  return nullptr;
}

std::string NotPlayingError(const std::string& named) { return named + " did not start playing"; }

bool PlayFrames(uint64_t start, const PlayStart& plan, uint64_t secondsFrames, uint64_t loopFrames, SongClock& clock,
                RenderSink& sink, const FrameHooks& hooks, std::string& error) {
  pc::Machine& machine = pc::Current();
  host::SoundMix mix(machine.soundSources);
  const uint64_t first = host::SoundMix::FramesBy(start);
  const auto holding = [&] { return hooks.held && hooks.held(); };
  uint64_t sent = 0;
  bool held = holding();
  bool ok = sink.Begin(plan, error);
  for (uint64_t frame = 1; ok && sent < secondsFrames && clock.At() < loopFrames; ++frame) {
    if (hooks.atFrameStart) hooks.atFrameStart();
    pc::IdleUntil(start + frame * pc::kPitHz / pc::kRefreshHz);
    machine.RenderSound();
    const std::vector<int16_t> out = mix.Mix(pc::Now());
    const uint64_t got = out.size() / 2;
    const uint64_t from = mix.Frames() - got;  // the mix's frame number of out[0]
    const uint64_t skip = from < first ? std::min(first - from, got) : 0;
    // A held pattern stands still in the pass, so the pass limit does not cut it short.
    const uint64_t passLeft = held ? UINT64_MAX : loopFrames - clock.At();
    const auto count = static_cast<size_t>(std::min({got - skip, secondsFrames - sent, passLeft}));
    ok = sink.Frames(frame, out.data() + 2 * skip, count, error);
    sent += count;
    int position = 0;
    int row = 0;
    if (hooks.where) hooks.where(position, row);
    // A held pattern stands still in the pass: the time is where the first pass plays the
    // row that plays now.
    if (held) {
      clock.Follow(SongClock::kSamePass, true);
    } else {
      clock.Advance(count);
    }
    const Next next = sink.AfterFrame({position, row, sent, clock.At()});
    if (next == Next::kStop) break;
    if (next == Next::kMovedForward) clock.Follow(SongClock::kForward);
    if (next == Next::kMovedBack) clock.Follow(SongClock::kBack);
    const bool nowHeld = holding();
    if (held && !nowHeld) clock.Follow(SongClock::kSamePass, true);
    held = nowHeld;
  }
  return ok;
}

}  // namespace modplay
