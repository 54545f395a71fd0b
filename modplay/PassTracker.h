#pragma once
// Where one pass of a song ends: at a row read of a position and row already played. A
// pattern loop plays its rows again on purpose, so while one runs a row counts as played
// again only when it comes with the same loop counters too; that also ends a song caught
// in a loop that a jump left unfinished.
#include <array>
#include <bitset>
#include <cstdint>

namespace modplay {

class PassTracker {
public:
  // Positions of 64 rows each.
  static constexpr int kPairs = 128 * 64;

  void Reset() {
    seen_.reset();
    looped_.fill(0);
    loopedCount_ = 0;
  }

  // `pair` is position * 64 + row; `loopState` the loop counters of the playing
  // channels, four bits each, taken before the row's own effects run. True when the row
  // begins the next pass.
  bool RowRead(int pair, uint64_t loopState) {
    if (loopState == 0) {
      if (seen_.test(pair)) return true;
      seen_.set(pair);
      return false;
    }
    seen_.set(pair);
    const uint64_t key = (loopState << 13 | static_cast<uint64_t>(pair)) + 1;
    uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 49) & (kSlots - 1);
    while (looped_[slot] != 0) {
      if (looped_[slot] == key) return true;
      slot = (slot + 1) & (kSlots - 1);
    }
    // A full table means far more loop passes than any song has: call it a pass.
    if (++loopedCount_ > kSlots / 2) return true;
    looped_[slot] = key;
    return false;
  }

private:
  static constexpr uint32_t kSlots = 1u << 15;

  std::bitset<kPairs> seen_;
  std::array<uint64_t, kSlots> looped_{};  // (pair, counters) + 1 each, 0 = free
  uint32_t loopedCount_ = 0;
};

// The loop counters of the first `count` channels (at most 8), four bits each: the
// `loopState` of a row read. A template, since each build of the library has its own
// channel records.
template <typename Channel>
uint64_t LoopStateOf(const Channel* channels, int count) {
  uint64_t state = 0;
  for (int c = 0; c < count && c < 8; ++c) state |= static_cast<uint64_t>(channels[c].loopCount & 15) << (4 * c);
  return state;
}

}  // namespace modplay
