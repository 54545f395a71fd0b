#pragma once
// Sound for a command that makes its own samples: frames queued to the host's audio device
// and played at their rate. Nothing here is seen by the programs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace host {

class AudioQueue {
public:
  // Opens the default audio device for unsigned 8-bit stereo frames at `rate`; nullptr
  // when the host has no audio device, with `error` saying why.
  static std::unique_ptr<AudioQueue> Open(int rate, std::string& error);
  ~AudioQueue();
  AudioQueue(const AudioQueue&) = delete;
  AudioQueue& operator=(const AudioQueue&) = delete;

  // Queues `count` frames (left, right); waits first while more than a fifth of a second
  // is still to be played, so the caller runs at the pace of the sound.
  void Push(const uint8_t* frames, size_t count);
  // Waits until everything queued has been played.
  void Drain();

  struct Impl;

private:
  explicit AudioQueue(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
