#pragma once
// The live sound: stereo 16-bit frames at 48000 Hz into the host's default audio device.
// The producer pushes what it mixed once a frame and never waits; the device's callback
// drains the queue. Nothing here is seen by the programs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace host {

class AudioRing;

class AudioOut {
public:
  static constexpr uint32_t kRate = 48000;

  // Opens the default audio device (SDL converts to what it takes) and starts it, playing
  // silence until the first lead is queued. nullptr when there is no device or it refuses,
  // with `error` giving SDL's reason.
  static std::unique_ptr<AudioOut> Open(std::string& error);
  ~AudioOut();  // stops and closes the device at once
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Queues `count` frames (left, right interleaved); a queue that has grown well past the
  // lead is trimmed back to it.
  void Push(const int16_t* frames, size_t count);
  // Trims the queue back to the lead: for when the pacing starts afresh after a stall.
  void Resync();
  // Holds the device (it plays nothing and counts no underruns) or lets it play on.
  void Pause(bool paused);
  // Lets what is queued play out, waiting at most `limitMs` milliseconds.
  void Drain(int limitMs);

  // Times the queue ran dry while playing, and frames dropped to keep it bounded.
  uint64_t Underruns() const;
  uint64_t Dropped() const;
  size_t Queued() const;
  size_t LeadFrames() const;

  struct Impl;

private:
  explicit AudioOut(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
