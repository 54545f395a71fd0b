/*
 * Passes stereo frames between two threads through counters that only grow: their difference is
 * what is queued, and each modulo the capacity is a place in the buffer. Push stores the write
 * counter and Consume the read counter, so a trim the producer wants is left as a flag for the
 * next Consume.
 */
#include "AudioRing.h"

#include <algorithm>
#include <cstring>

namespace host {

// A lead above the capacity could never be reached, so it is cut down to let playing start.
AudioRing::AudioRing(size_t capacity, size_t lead, size_t slack)
    : capacity_(std::max<size_t>(capacity, 1)),
      lead_(std::min(lead, capacity_)),
      slack_(slack),
      data_(new int16_t[2 * capacity_]()) {}

size_t AudioRing::Queued() const {
  // Loaded first, so that the write counter read after it cannot be behind and the difference
  // cannot wrap.
  const uint64_t r = read_.load(std::memory_order_acquire);
  const uint64_t w = write_.load(std::memory_order_acquire);
  return static_cast<size_t>(w - r);
}

void AudioRing::Push(const int16_t* frames, size_t count) {
  if (count == 0) return;
  const uint64_t w = write_.load(std::memory_order_relaxed);
  const uint64_t r = read_.load(std::memory_order_acquire);
  const size_t room = capacity_ - static_cast<size_t>(w - r);
  if (count > room) {
    dropped_.fetch_add(count - room, std::memory_order_relaxed);
    frames += 2 * (count - room);
    count = room;
  }
  const size_t at = static_cast<size_t>(w % capacity_);
  // With a capacity of 16384, 10 frames at place 16380 go 4 to the end and 6 to the start.
  const size_t firstPart = std::min(count, capacity_ - at);
  std::memcpy(&data_[2 * at], frames, firstPart * 4);
  std::memcpy(&data_[0], frames + 2 * firstPart, (count - firstPart) * 4);
  write_.store(w + count, std::memory_order_release);
  if (static_cast<size_t>(w + count - r) > lead_ + slack_) Resync();
}

void AudioRing::Consume(int16_t* out, size_t count) {
  const uint64_t w = write_.load(std::memory_order_acquire);
  uint64_t r = read_.load(std::memory_order_relaxed);
  // The exchange uses up the request even when the queue has meanwhile shrunk to the lead.
  if (trim_.exchange(false, std::memory_order_acq_rel) && w - r > lead_) {
    dropped_.fetch_add(w - r - lead_, std::memory_order_relaxed);
    r = w - lead_;
  }
  const bool finishing = finishing_.load(std::memory_order_acquire);
  size_t queued = static_cast<size_t>(w - r);
  bool playing = playing_.load(std::memory_order_relaxed);
  if (!playing && (queued >= lead_ || (finishing && queued > 0))) playing = true;
  size_t taken = 0;
  if (playing) {
    taken = std::min(queued, count);
    const size_t at = static_cast<size_t>(r % capacity_);
    const size_t firstPart = std::min(taken, capacity_ - at);
    std::memcpy(out, &data_[2 * at], firstPart * 4);
    std::memcpy(out + 2 * firstPart, &data_[0], (taken - firstPart) * 4);
    if (taken < count) {
      if (!finishing) underruns_.fetch_add(1, std::memory_order_relaxed);
      playing = false;  // wait for the lead again rather than run dry frame after frame
    }
  }
  std::memset(out + 2 * taken, 0, (count - taken) * 4);
  playing_.store(playing, std::memory_order_release);
  // Stored after the copy, since the producer may overwrite these places once it sees the new
  // count.
  read_.store(r + taken, std::memory_order_release);
  calls_.fetch_add(1, std::memory_order_release);
}

}  // namespace host
