#pragma once
// The sound as heard: every device's stream, resampled from its own exact rate to one
// host rate and summed. Frame k of the output belongs to virtual time k * kPitHz / kRate,
// so the mix stays in lockstep with virtual time however long a run goes on.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/Clock.h"
#include "pc/SoundStream.h"

namespace host {

class SoundMix {
public:
  static constexpr uint32_t kRate = 48000;
  // How far behind virtual time Mix stays, so that the sample after each point it
  // interpolates at has been rendered already (one sample of a 1 kHz device).
  static constexpr uint64_t kLagClocks = pc::kPitHz / 1000;

  // `sources` is read again on every call (the machine's list, say), so it must outlive
  // the mix. A source that joins later is mixed from its first run on.
  explicit SoundMix(const std::vector<pc::SoundSource*>& sources);
  SoundMix(const SoundMix&) = delete;
  SoundMix& operator=(const SoundMix&) = delete;
  ~SoundMix();

  // Takes what each source's stream holds and returns the stereo frames (left, right
  // interleaved) that follow the ones returned before, up to virtual time now - kLagClocks.
  // The caller renders the sources up to `now` first. The frames stay until the next call.
  const std::vector<int16_t>& Mix(uint64_t now);
  // The same without the lag: the frames up to `now`, for the end of a run.
  const std::vector<int16_t>& Flush(uint64_t now);

  // Frames returned so far.
  uint64_t Frames() const { return frames_; }
  // How many frames lie wholly before virtual time `clock`: floor(clock * kRate / kPitHz).
  static uint64_t FramesBy(uint64_t clock);

  struct Voice;

private:
  const std::vector<int16_t>& MixTo(uint64_t until);
  // Brings the voices into line with the sources' list when it changed.
  void FollowSources();

  const std::vector<pc::SoundSource*>& sources_;
  std::vector<std::unique_ptr<Voice>> voices_;  // one per source, in the sources' order
  uint64_t frames_ = 0;
  std::vector<int32_t> sum_;
  std::vector<int16_t> out_;
};

}  // namespace host
