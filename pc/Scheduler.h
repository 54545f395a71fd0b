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
  void Add(TimedDevice* device) {
    devices_.push_back(device);
    Reschedule();
  }
  void Remove(TimedDevice* device) {
    std::erase(devices_, device);
    Reschedule();
  }
  // A device calls this whenever its deadline may have changed.
  void Reschedule() {
    uint64_t due = kNever;
    for (const TimedDevice* d : devices_) due = std::min(due, d->NextDue());
    nextDue_ = due;
  }
  uint64_t NextDue() const { return nextDue_; }
  // Runs every device whose event is due by `now`, in the order the events fall.
  // One pass over the devices finds both the first event and, after it ran, the next.
  void RunDue(uint64_t now) {
    if (nextDue_ > now) return;
    for (;;) {
      TimedDevice* first = nullptr;
      uint64_t due = kNever;
      for (TimedDevice* d : devices_) {
        const uint64_t t = d->NextDue();
        if (first == nullptr || t < due) {
          first = d;
          due = t;
        }
      }
      nextDue_ = due;
      if (due > now) return;
      first->RunUntil(due);
    }
  }

private:
  std::vector<TimedDevice*> devices_;
  uint64_t nextDue_ = kNever;
};

}  // namespace pc
