#pragma once
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace pc {

inline constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// A device with something due at a virtual time: a block's end, a timer's count.
class TimedDevice {
public:
  virtual ~TimedDevice() = default;
  // The virtual time of the device's next event, or kNever.
  virtual uint64_t NextDue() const = 0;
  // Carries out everything due up to `now` (raising interrupt requests, rendering sound).
  virtual void RunUntil(uint64_t now) = 0;
};

// One deadline per device; the earliest is kept so that a port access costs one compare.
class Scheduler {
public:
  Scheduler() = default;
  // It keeps a pointer into its own list.
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // A device that keeps its NextDue in a word of its own, always up to date, can name it:
  // the scheduler then reads it there instead of asking.
  void Add(TimedDevice* device, const uint64_t* dueWord = nullptr) {
    devices_.push_back({device, dueWord});
    Reschedule();
  }
  void Remove(TimedDevice* device) {
    std::erase_if(devices_, [device](const Entry& e) { return e.device == device; });
    Reschedule();
  }
  // A device calls this whenever its deadline may have changed.
  void Reschedule() {
    Pass();
    ++reschedules_;
  }
  uint64_t NextDue() const { return nextDue_; }
  // Whether `device` is the one RunDue would run first now. A caller that then runs its
  // event itself, rescheduling nothing, calls FirstRan after it, as RunDue does.
  bool FirstIs(const TimedDevice* device) const {
    return allWords_ && first_->device == device && *first_->dueWord == nextDue_;
  }
  void FirstRan() {
    if (*first_->dueWord < others_) {
      nextDue_ = *first_->dueWord;
    } else {
      Pass();
    }
  }
  // Runs every device whose event is due by `now`, in the order the events fall.
  // Out of line, so that the port accesses that call it stay small.
  [[gnu::noinline]] void RunDue(uint64_t now) {
    if (nextDue_ > now) return;
    if (!allWords_ || *first_->dueWord != nextDue_) Pass();
    while (nextDue_ <= now) {
      const Entry* first = first_;
      const uint64_t seen = reschedules_;
      first->device->RunUntil(nextDue_);
      // When every deadline is a word and nothing rescheduled, only the device that ran
      // has moved: still ahead of the others, it is the next without another pass.
      if (allWords_ && reschedules_ == seen && *first->dueWord < others_) {
        nextDue_ = *first->dueWord;
      } else {
        Pass();
      }
    }
  }

private:
  struct Entry {
    TimedDevice* device;
    const uint64_t* dueWord;
    uint64_t Due() const { return dueWord != nullptr ? *dueWord : device->NextDue(); }
  };
  // The earliest deadline, the first listed device it belongs to and the earliest of the
  // others.
  [[gnu::noinline]] void Pass() {
    first_ = nullptr;
    nextDue_ = kNever;
    others_ = kNever;
    allWords_ = true;
    for (const Entry& e : devices_) {
      if (const uint64_t t = e.Due(); t < nextDue_) {
        others_ = nextDue_;
        first_ = &e;
        nextDue_ = t;
      } else if (t < others_) {
        others_ = t;
      }
      allWords_ = allWords_ && e.dueWord != nullptr;
    }
  }

  std::vector<Entry> devices_;
  uint64_t nextDue_ = kNever;
  const Entry* first_ = nullptr;
  uint64_t others_ = kNever;
  bool allWords_ = true;      // every device listed names its deadline word
  uint64_t reschedules_ = 0;  // counts the calls of Reschedule
};

}  // namespace pc
