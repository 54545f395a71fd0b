#pragma once
// The newest of the values one thread makes, taken by one other thread, without a lock:
// three slots, one the maker's, one the taker's and one between them, so that neither
// ever waits for the other. A value made before the taker took the one before it is
// replaced by the newer one, and counted.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace host {

template <class T>
class Latest {
public:
  // The maker's slot, filled before Publish. It still holds whatever the slot last held.
  T& Back() { return slots_[back_]; }

  // Hands the maker's slot over, in place of a value not yet taken. Wakes a taker that
  // waits in WaitForNew only: the maker makes no call into the system otherwise.
  void Publish() {
    const uint32_t old = between_.exchange(back_ | kNew, std::memory_order_acq_rel);
    back_ = old & kIndex;
    if ((old & kNew) != 0) replaced_.fetch_add(1, std::memory_order_relaxed);
    if ((old & kWaiting) != 0) {
      const std::lock_guard<std::mutex> hold(wake_);
      woken_.notify_one();
    }
  }

  // The taker: the newest value when one was published since the last take, else nullptr.
  // What it points to stays the taker's until the next take.
  const T* TakeNew() {
    if ((between_.load(std::memory_order_acquire) & kNew) == 0) return nullptr;
    front_ = between_.exchange(front_, std::memory_order_acq_rel) & kIndex;
    return &slots_[front_];
  }

  // The taker: returns once a value is there to take, or once Stop was called.
  void WaitForNew() {
    std::unique_lock<std::mutex> hold(wake_);
    // The mark is set with the lock held, so that a Publish that finds it cannot notify
    // before the wait below has begun.
    uint32_t now = between_.load(std::memory_order_acquire);
    while ((now & (kNew | kWaiting)) == 0 && !between_.compare_exchange_weak(now, now | kWaiting)) {}
    woken_.wait(hold, [this] { return (between_.load(std::memory_order_acquire) & kNew) != 0 || stopped_.load(); });
  }

  // From any thread: WaitForNew returns, now and from now on.
  void Stop() {
    stopped_.store(true);
    const std::lock_guard<std::mutex> hold(wake_);
    woken_.notify_one();
  }
  bool Stopped() const { return stopped_.load(); }

  // Values published and then replaced before they were taken.
  uint64_t Replaced() const { return replaced_.load(std::memory_order_relaxed); }

private:
  static constexpr uint32_t kIndex = 3;
  static constexpr uint32_t kNew = 4;      // the slot between holds a value not yet taken
  static constexpr uint32_t kWaiting = 8;  // the taker waits for one

  std::array<T, 3> slots_{};
  uint32_t back_ = 0;   // the maker's
  uint32_t front_ = 1;  // the taker's
  std::atomic<uint32_t> between_{2};
  std::atomic<bool> stopped_{false};
  std::mutex wake_;  // only for a taker that waits
  std::condition_variable woken_;
  std::atomic<uint64_t> replaced_{0};
};

}  // namespace host
