#pragma once
// The queue between the program's thread and the audio device's callback: one producer,
// one consumer, no lock. Stereo 16-bit frames. It starts playing once it holds the lead,
// pads a shortfall with silence (an underrun, after which it waits for the lead again),
// and never holds more than its capacity.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace host {

class AudioRing {
public:
  // `capacity` frames at most; playing starts (and restarts after running dry) once
  // `lead` frames are queued; a push that leaves more than `lead + slack` asks for a trim
  // back to `lead`.
  AudioRing(size_t capacity, size_t lead, size_t slack);
  AudioRing(const AudioRing&) = delete;
  AudioRing& operator=(const AudioRing&) = delete;

  // Producer side. Queues `count` frames (left, right interleaved); what does not fit is
  // dropped from the oldest end of the batch, since the newest is nearest to now.
  void Push(const int16_t* frames, size_t count);
  // Asks the consumer to drop what is queued beyond the lead, as after the producer's
  // pacing started afresh.
  void Resync() { trim_.store(true, std::memory_order_release); }
  // From now on whatever is queued plays out, lead or not, and running dry is the end,
  // not an underrun.
  void Finish() { finishing_.store(true, std::memory_order_release); }

  // Consumer side: fills `count` frames of `out`, with silence where nothing is queued.
  void Consume(int16_t* out, size_t count);

  // Either side.
  size_t Queued() const;
  size_t Lead() const { return lead_; }
  size_t Capacity() const { return capacity_; }
  bool Playing() const { return playing_.load(std::memory_order_acquire); }
  // Times the queue ran dry while playing.
  uint64_t Underruns() const { return underruns_.load(std::memory_order_acquire); }
  // Frames dropped to keep the queue bounded (not counted as underruns).
  uint64_t Dropped() const { return dropped_.load(std::memory_order_acquire); }
  // Calls of Consume so far.
  uint64_t Calls() const { return calls_.load(std::memory_order_acquire); }

private:
  const size_t capacity_, lead_, slack_;
  std::unique_ptr<int16_t[]> data_;
  // Frames written and read since the start; each side stores only its own.
  std::atomic<uint64_t> write_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<bool> trim_{false};
  std::atomic<bool> finishing_{false};
  std::atomic<bool> playing_{false};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> calls_{0};
};

}  // namespace host
