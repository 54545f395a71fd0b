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

const pc::SoundStream* PlayingStream(uint64_t start) {
  pc::Machine& machine = pc::Current();
  pc::IdleUntil(start + kSettleClocks);
  machine.RenderSound();
  for (const pc::SoundSource* s : machine.soundSources) {
    if (s->stream.Open()) return &s->stream;
  }
  return nullptr;
}

std::string NotPlayingError(const std::string& named) {
  return pc::Current().Config().card == "none" ? std::string("with --card none nothing is heard, so there is nothing to play")
                                               : named + " did not start playing";
}

bool PlayFrames(uint64_t start, uint64_t frames, RenderSink& sink, const FrameHooks& hooks, std::string& error) {
  pc::Machine& machine = pc::Current();
  host::SoundMix mix(machine.soundSources);
  const uint64_t first = host::SoundMix::FramesBy(start);
  uint64_t sent = 0;
  bool ok = sink.Begin(frames, error);
  for (uint64_t frame = 1; ok && sent < frames; ++frame) {
    if (hooks.atFrameStart) hooks.atFrameStart();
    pc::IdleUntil(start + frame * pc::kPitHz / pc::kRefreshHz);
    machine.RenderSound();
    const std::vector<int16_t> out = mix.Mix(pc::Now());
    const uint64_t got = out.size() / 2;
    const uint64_t from = mix.Frames() - got;  // the mix's frame number of out[0]
    const uint64_t skip = from < first ? std::min(first - from, got) : 0;
    const auto count = static_cast<size_t>(std::min(got - skip, frames - sent));
    ok = sink.Frames(frame, out.data() + 2 * skip, count, error);
    sent += count;
    int position = 0;
    int row = 0;
    if (hooks.where) hooks.where(position, row);
    sink.Progress(position, row, sent);
  }
  return ok;
}

}  // namespace modplay
