// The page's sound: a WebAudio node pulls blocks from the same queue the native device
// drains, with the same lead and the same count of underruns. The node's handler runs on
// the page's one thread while the run has handed the browser its turn, so the queue sees
// one side at a time.
#include <emscripten.h>

#include <vector>

#include "Turns.h"
#include "host/AudioOut.h"
#include "host/AudioRing.h"

namespace host {
namespace {

// Frames of each block the node asks for: about 21 ms.
constexpr int kBlockFrames = 1024;
// One shown frame at 70 Hz, rounded up.
constexpr size_t kFrameOfSound = (AudioOut::kRate + 69) / 70;
constexpr size_t kCapacity = 16384;  // about a third of a second

// clang-format off
EM_JS(int, PageAudioStart, (int blockFrames), {
  return Module.introsAudio ? Module.introsAudio.start(blockFrames) : 0;
});
EM_JS(void, PageAudioStop, (), { if (Module.introsAudio) Module.introsAudio.stop(); });
EM_JS(int, PageAudioBlocks, (), { return Module.introsAudio ? Module.introsAudio.blocks : 0; });
// clang-format on

}  // namespace

struct AudioOut::Impl {
  std::unique_ptr<AudioRing> ring;
  std::vector<int16_t> block = std::vector<int16_t>(2 * kBlockFrames);
  bool paused = false;
};

namespace {
AudioOut::Impl* playing = nullptr;
}

// What the page's node plays next: null while paused or when nothing is open.
extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* intros_audio_block() {
  if (playing == nullptr || playing->paused) return nullptr;
  playing->ring->Consume(playing->block.data(), kBlockFrames);
  return playing->block.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE double intros_audio_underruns() {
  return playing == nullptr ? 0 : static_cast<double>(playing->ring->Underruns());
}

std::unique_ptr<AudioOut> AudioOut::Open(std::string& error) {
  if (playing != nullptr) {
    error = "the page's sound is in use";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  // As natively, two shown frames beyond what the node takes at once; it may ask for two
  // blocks back to back, after the page's thread was busy.
  const size_t lead = 2 * kBlockFrames + 2 * kFrameOfSound;
  impl->ring = std::make_unique<AudioRing>(kCapacity, lead, 2 * kFrameOfSound);
  playing = impl.get();
  if (PageAudioStart(kBlockFrames) == 0) {
    playing = nullptr;
    error = "the page has no sound (WebAudio)";
    return nullptr;
  }
  return std::unique_ptr<AudioOut>(new AudioOut(std::move(impl)));
}

AudioOut::AudioOut(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioOut::~AudioOut() {
  PageAudioStop();
  playing = nullptr;
}

void AudioOut::Push(const int16_t* frames, size_t count) { impl_->ring->Push(frames, count); }
void AudioOut::Resync() { impl_->ring->Resync(); }
void AudioOut::Pause(bool paused) { impl_->paused = paused; }
uint64_t AudioOut::Underruns() const { return impl_->ring->Underruns(); }
uint64_t AudioOut::Dropped() const { return impl_->ring->Dropped(); }
size_t AudioOut::Queued() const { return impl_->ring->Queued(); }
size_t AudioOut::LeadFrames() const { return impl_->ring->Lead(); }

void AudioOut::Drain(int limitMs) {
  AudioRing& ring = *impl_->ring;
  ring.Finish();
  const double start = emscripten_get_now();
  const auto waiting = [&] { return emscripten_get_now() - start < limitMs; };
  while (ring.Queued() > 0 && waiting()) web::GiveTurn(2);
  // The last block taken is still with the node until it asks for the next ones.
  const int taken = PageAudioBlocks();
  while (PageAudioBlocks() < taken + 2 && waiting()) web::GiveTurn(2);
}

}  // namespace host
