#include "host/AudioOut.h"

#include <SDL.h>

#include <algorithm>

#include "host/AudioRing.h"
#include "OutsideLeaks.h"
#include "QuietStandardError.h"

namespace host {
namespace {

// 10 ms a callback: a whole number of milliseconds, so that drivers which pace themselves
// by sleeping (SDL's dummy and disk drivers) keep the device's true rate.
constexpr int kFramesPerCallback = 480;
// One shown frame at 70 Hz, rounded up.
constexpr size_t kFrameOfSound = (AudioOut::kRate + 69) / 70;
constexpr size_t kCapacity = 16384;  // about a third of a second

}  // namespace

struct AudioOut::Impl {
  SDL_AudioDeviceID device = 0;
  std::unique_ptr<AudioRing> ring;

  static void Feed(void* user, Uint8* stream, int len) {
    static_cast<Impl*>(user)->ring->Consume(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 4);
  }
};

std::unique_ptr<AudioOut> AudioOut::Open(std::string& error) {
  OutsideLeaks outside;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kFramesPerCallback;
  want.callback = &Impl::Feed;
  want.userdata = impl.get();
  SDL_AudioSpec have{};
  impl->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (impl->device == 0) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // The device opens paused, so the callback first runs once the ring is there. Two shown
  // frames are held beyond what one callback takes, about three in all, so that the
  // program's thread may come late by a frame on a busy machine without a gap.
  const size_t lead = std::max<size_t>(3 * kFrameOfSound, static_cast<size_t>(have.samples) + 2 * kFrameOfSound);
  impl->ring = std::make_unique<AudioRing>(kCapacity, lead, 2 * kFrameOfSound);
  SDL_PauseAudioDevice(impl->device, 0);
  return std::unique_ptr<AudioOut>(new AudioOut(std::move(impl)));
}

AudioOut::AudioOut(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioOut::~AudioOut() {
  OutsideLeaks outside;
  SDL_CloseAudioDevice(impl_->device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOut::Push(const int16_t* frames, size_t count) { impl_->ring->Push(frames, count); }
void AudioOut::Resync() { impl_->ring->Resync(); }
void AudioOut::Pause(bool paused) { SDL_PauseAudioDevice(impl_->device, paused ? 1 : 0); }
uint64_t AudioOut::Underruns() const { return impl_->ring->Underruns(); }
uint64_t AudioOut::Dropped() const { return impl_->ring->Dropped(); }
size_t AudioOut::Queued() const { return impl_->ring->Queued(); }
size_t AudioOut::LeadFrames() const { return impl_->ring->Lead(); }

void AudioOut::Drain(int limitMs) {
  AudioRing& ring = *impl_->ring;
  ring.Finish();
  const Uint32 start = SDL_GetTicks();
  const auto waiting = [&] { return static_cast<int>(SDL_GetTicks() - start) < limitMs; };
  while (ring.Queued() > 0 && waiting()) SDL_Delay(2);
  // The last block taken is still with the device until it asks for the next ones.
  const uint64_t taken = ring.Calls();
  while (ring.Calls() < taken + 2 && waiting()) SDL_Delay(2);
}

}  // namespace host
