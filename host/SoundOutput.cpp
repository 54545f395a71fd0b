#include "SoundOutput.h"

namespace host {
namespace {

// How long the sound still queued at the end may take to play out.
constexpr int kDrainLimitMs = 250;

std::string Times(uint64_t n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

}  // namespace

bool SoundOutput::Deliver(const int16_t* frames, size_t count, std::string& error) {
  const bool written = !wav.IsOpen() || wav.Write(frames, count, error);
  if (audio) audio->Push(frames, count);
  return written;
}

bool SoundOutput::Finish(uint64_t reached, std::string& error, std::string& underruns) {
  uint64_t dry = 0;
  if (audio) {
    audio->Drain(kDrainLimitMs);
    dry = audio->Underruns();
    audio.reset();
  }
  underruns = UnderrunReport(dry, reached);
  return !wav.IsOpen() || wav.Close(error);
}

std::string UnderrunReport(uint64_t dry, uint64_t reached) {
  if (dry + reached == 0) return {};
  std::string why;
  if (dry > 0) why = "the host's audio queue ran dry " + Times(dry);
  if (reached > 0) {
    why +=
        (why.empty() ? "" : "; ") + std::string("the sound output reached the producer's position ") + Times(reached);
  }
  return std::to_string(dry + reached) + (dry + reached == 1 ? " underrun (" : " underruns (") + why + ")";
}

}  // namespace host
