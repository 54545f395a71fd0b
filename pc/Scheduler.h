#pragma once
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
    uint64_t due = kNever;
    for (const Entry& e : devices_) due = std::min(due, e.Due());
    nextDue_ = due;
  }
  uint64_t NextDue() const { return nextDue_; }
  // Runs every device whose event is due by `now`, in the order the events fall.
  // One pass over the devices finds both the first event and, after it ran, the next.
  // Out of line, so that the port accesses that call it stay small.
  [[gnu::noinline]] void RunDue(uint64_t now) {
    if (nextDue_ > now) return;
    for (;;) {
      // The first listed of the earliest; nothing is due before kNever, so a list with
      // nothing due returns before `first` is used.
      TimedDevice* first = nullptr;
      uint64_t due = kNever;
      for (const Entry& e : devices_) {
        if (const uint64_t t = e.Due(); t < due) {
          first = e.device;
          due = t;
        }
      }
      nextDue_ = due;
      if (due > now) return;
      first->RunUntil(due);
    }
  }

private:
  struct Entry {
    TimedDevice* device;
    const uint64_t* dueWord;
    uint64_t Due() const { return dueWord != nullptr ? *dueWord : device->NextDue(); }
  };
  std::vector<Entry> devices_;
  uint64_t nextDue_ = kNever;
};

}  // namespace pc
