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
  void RunDue(uint64_t now) {
    while (nextDue_ <= now) {
      TimedDevice* first = nullptr;
      for (TimedDevice* d : devices_) {
        if (first == nullptr || d->NextDue() < first->NextDue()) first = d;
      }
      first->RunUntil(first->NextDue());
      Reschedule();
    }
  }

private:
  std::vector<TimedDevice*> devices_;
  uint64_t nextDue_ = kNever;
};

}  // namespace pc
