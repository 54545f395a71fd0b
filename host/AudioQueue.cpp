/*
 * Plays a caller's own samples through SDL's queue instead of a callback. Open starts the device,
 * Push adds frames but holds the caller back while enough is waiting, and Drain waits for the
 * rest, which the destructor does not do. The lead is kept in bytes, as SDL counts its queue.
 */
#include "AudioQueue.h"

#include <SDL.h>

#include "QuietStandardError.h"

namespace host {

struct AudioQueue::Impl {
  SDL_AudioDeviceID device = 0;
  uint32_t leadBytes = 0;
};

namespace {
constexpr int kFramesPerCallback = 1024;
constexpr int kLeadDivisor = 5;  // a fifth of a second ahead: smooth, yet quick to stop
}  // namespace

std::unique_ptr<AudioQueue> AudioQueue::Open(int rate, std::string& error) {
  QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  // The callback stays null, which is what lets SDL_QueueAudio be used with this device.
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_U8;
  want.channels = 2;
  want.samples = kFramesPerCallback;
  // SDL converts to whatever the device takes.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device == 0) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->device = device;
  // A frame is two bytes, one for each channel, so a rate of 44100 gives 17640 bytes, or 8820
  // frames.
  impl->leadBytes = static_cast<uint32_t>(rate * 2 / kLeadDivisor);
  SDL_PauseAudioDevice(device, 0);
  return std::unique_ptr<AudioQueue>(new AudioQueue(std::move(impl)));
}

AudioQueue::AudioQueue(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioQueue::~AudioQueue() {
  SDL_CloseAudioDevice(impl_->device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioQueue::Push(const uint8_t* frames, size_t count) {
  while (SDL_GetQueuedAudioSize(impl_->device) > impl_->leadBytes) SDL_Delay(5);
  SDL_QueueAudio(impl_->device, frames, static_cast<uint32_t>(count * 2));
}

void AudioQueue::Drain() {
  while (SDL_GetQueuedAudioSize(impl_->device) > 0) SDL_Delay(10);
  // The device's own buffer still holds the last callback's worth.
  SDL_Delay(50);
}

}  // namespace host
