#pragma once
// What a sound device played, at its own rate and in virtual time. Each device renders
// "up to now" into its stream; the host takes the samples once a frame and resamples them,
// and tests read them sample by sample.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

// A sample rate as an exact fraction of hertz: a card's 1000000 / (256 - tc) or a
// GF1's 617400 / voices never has to be rounded.
struct SoundRate {
  uint64_t num = 0;
  uint64_t den = 1;
  bool operator==(const SoundRate&) const = default;
};

// One run of samples at one rate and layout. Sample i of the run sounds at virtual time
// startClock + i / rate (in PIT clocks: i * kPitHz * den / num).
struct SoundRun {
  uint64_t startClock = 0;
  SoundRate rate;
  int channels = 1;              // 1 (mono) or 2 (left, right interleaved)
  uint64_t firstIndex = 0;       // index within the run of samples[0]
  std::vector<int16_t> samples;  // signed 16-bit; an 8-bit device's byte b is (b - 128) << 8
};

class SoundStream {
public:
  // Starts a new run at `clock`. A run that is open ends there.
  void Begin(uint64_t clock, SoundRate rate, int channels) {
    open_ = true;
    runLength_ = 0;
    current_ = {clock, rate, channels, 0, {}};
    pending_.push_back(current_);
  }
  // No samples follow until the next Begin: the device is silent.
  void End() { open_ = false; }
  bool Open() const { return open_; }
  SoundRate Rate() const { return current_.rate; }
  int Channels() const { return current_.channels; }
  uint64_t RunStart() const { return current_.startClock; }
  // Samples pushed into the open run so far, counting those already taken.
  uint64_t RunLength() const { return runLength_; }

  // One sample frame (channels values) into the open run.
  void Push(int16_t value) {
    Last().samples.push_back(value);
    ++runLength_;
  }
  void Push(int16_t left, int16_t right) {
    SoundRun& run = Last();
    run.samples.push_back(left);
    run.samples.push_back(right);
    ++runLength_;
  }
  // `frames` sample frames at once: frames * Channels() values, interleaved.
  void PushFrames(const int16_t* values, size_t frames) {
    std::vector<int16_t>& samples = Last().samples;
    samples.insert(samples.end(), values, values + frames * static_cast<size_t>(current_.channels));
    runLength_ += frames;
  }
  // Room for `frames` more sample frames in the open run, for the caller to fill in place.
  int16_t* Extend(size_t frames) {
    std::vector<int16_t>& samples = Last().samples;
    const size_t old = samples.size();
    samples.resize(old + frames * static_cast<size_t>(current_.channels));
    runLength_ += frames;
    return samples.data() + old;
  }
  static int16_t FromUnsigned8(uint8_t b) { return static_cast<int16_t>((b - 128) * 256); }
  static uint8_t ToUnsigned8(int16_t s) { return static_cast<uint8_t>((s >> 8) + 128); }

  // Everything pushed since the last Take, in order. The open run goes on in a piece
  // with the same startClock and rate and a larger firstIndex.
  std::vector<SoundRun> Take() {
    std::vector<SoundRun> taken;
    taken.swap(pending_);
    if (open_) {
      current_.firstIndex = runLength_;
      current_.samples.clear();
      pending_.push_back(current_);
    }
    return taken;
  }

  // What Take does for a listener that would throw the runs away, without handing them
  // over: the open run's storage stays for the samples still to come.
  void Discard() {
    current_.firstIndex = runLength_;
    if (!open_ || pending_.empty()) {
      pending_.clear();
      if (open_) pending_.push_back(current_);
      return;
    }
    std::vector<int16_t> room = std::move(pending_.back().samples);
    room.clear();
    pending_.clear();
    pending_.push_back(current_);
    pending_.back().samples = std::move(room);
  }

private:
  SoundRun& Last() {
    if (pending_.empty()) pending_.push_back(current_);
    return pending_.back();
  }

  bool open_ = false;
  SoundRun current_;
  uint64_t runLength_ = 0;
  std::vector<SoundRun> pending_;
};

}  // namespace pc

namespace pc {

// A device that makes sound. RenderUpTo writes what it played until virtual time `now`
// into its stream; the machine calls it before the device's state changes, and the host
// once a frame before it takes the samples.
class SoundSource {
public:
  virtual ~SoundSource() = default;
  virtual const char* Name() const = 0;
  virtual void RenderUpTo(uint64_t now) = 0;
  SoundStream stream;
};

}  // namespace pc
