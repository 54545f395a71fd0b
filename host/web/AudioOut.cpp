// The page's sound: each shown frame's stereo frames go to the page's player, which plays
// them from a queue of its own (in an AudioWorklet where the page has one) with the native
// build's lead and count of underruns; the counts come back in the player's reports.
#include <emscripten.h>

#include "Turns.h"
#include "host/AudioOut.h"

namespace host {
namespace {

// As natively: two shown frames beyond two of the blocks of 1024 frames that the page
// takes at once where it plays from its own thread, about 71 ms.
constexpr size_t kBlockFrames = 1024;
constexpr size_t kFrameOfSound = (AudioOut::kRate + 69) / 70;  // one shown frame at 70 Hz, rounded up
constexpr size_t kLead = 2 * kBlockFrames + 2 * kFrameOfSound;
constexpr size_t kSlack = 2 * kFrameOfSound;
constexpr size_t kCapacity = 16384;  // about a third of a second

// clang-format off
EM_JS(int, PageAudioStart, (int lead, int capacity, int slack, int blockFrames), {
  return Module.introsAudio ? Module.introsAudio.start(lead, capacity, slack, blockFrames) : 0;
});
EM_JS(void, PageAudioStop, (), { Module.introsAudio.stop(); });
EM_JS(void, PageAudioPush, (const int16_t* frames, int count), { Module.introsAudio.push(frames, count); });
// One of 'resync', 'finish', 'pause', 'play'.
EM_JS(void, PageAudioTell, (const char* word), { Module.introsAudio.tell(UTF8ToString(word)); });
// From the player's last report: 'underruns', 'dropped', 'queued' or 'drained' (1 once all
// went out after 'finish').
EM_JS(double, PageAudioCount, (const char* name), { return Number(Module.introsAudio.count(UTF8ToString(name))); });
// clang-format on

bool open = false;

}  // namespace

struct AudioOut::Impl {};

std::unique_ptr<AudioOut> AudioOut::Open(std::string& error) {
  if (open) {
    error = "the page's sound is in use";
    return nullptr;
  }
  if (PageAudioStart(kLead, kCapacity, kSlack, kBlockFrames) == 0) {
    error = "the page has no sound (WebAudio)";
    return nullptr;
  }
  open = true;
  return std::unique_ptr<AudioOut>(new AudioOut(std::make_unique<Impl>()));
}

AudioOut::AudioOut(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioOut::~AudioOut() {
  PageAudioStop();
  open = false;
}

void AudioOut::Push(const int16_t* frames, size_t count) {
  if (count > 0) PageAudioPush(frames, static_cast<int>(count));
}
void AudioOut::Resync() { PageAudioTell("resync"); }
void AudioOut::Pause(bool paused) { PageAudioTell(paused ? "pause" : "play"); }
uint64_t AudioOut::Underruns() const { return static_cast<uint64_t>(PageAudioCount("underruns")); }
uint64_t AudioOut::Dropped() const { return static_cast<uint64_t>(PageAudioCount("dropped")); }
size_t AudioOut::Queued() const { return static_cast<size_t>(PageAudioCount("queued")); }
size_t AudioOut::LeadFrames() const { return kLead; }

void AudioOut::Drain(int limitMs) {
  PageAudioTell("finish");
  const double start = emscripten_get_now();
  while (PageAudioCount("drained") == 0 && emscripten_get_now() - start < limitMs) web::GiveTurn(2);
}

}  // namespace host
