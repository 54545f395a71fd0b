// The scheduler runs the devices' events in the order they fall, also when it takes the
// next event without a second pass over the devices.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/Scheduler.h"

namespace {

// A device whose deadline is a word of its own, every `every` clocks from `due` on.
struct Ticker final : pc::TimedDevice {
  Ticker(std::string name, uint64_t due, uint64_t every, std::vector<std::string>& log)
      : name(std::move(name)),
        due(due),
        every(every),
        log(log) {}
  uint64_t NextDue() const override { return due; }
  void RunUntil(uint64_t now) override {
    log.push_back(name + "@" + std::to_string(now));
    due = every != 0 ? due + every : pc::kNever;
    if (onEvent) onEvent();
  }
  std::string name;
  uint64_t due;
  uint64_t every;
  std::vector<std::string>& log;
  std::function<void()> onEvent;
};

TEST(Scheduler, RunsTheEventsInTheirOrderWithTiesToTheDeviceListedFirst) {
  std::vector<std::string> log;
  pc::Scheduler scheduler;
  Ticker b("b", 20, 0, log);
  Ticker a("a", 10, 10, log);
  scheduler.Add(&b, &b.due);
  scheduler.Add(&a, &a.due);
  scheduler.RunDue(35);
  EXPECT_EQ(log, (std::vector<std::string>{"a@10", "b@20", "a@20", "a@30"}));
  EXPECT_EQ(scheduler.NextDue(), 40u);
}

// An event that moves another device's deadline and says so: that device's event comes
// in its place among the rest.
TEST(Scheduler, AnEventThatMovesAnotherDeviceOnIsHonoured) {
  std::vector<std::string> log;
  pc::Scheduler scheduler;
  Ticker a("a", 10, 10, log);
  Ticker b("b", 50, 0, log);
  scheduler.Add(&a, &a.due);
  scheduler.Add(&b, &b.due);
  a.onEvent = [&] {
    if (b.due == 50) {
      b.due = 15;
      scheduler.Reschedule();
    }
  };
  scheduler.RunDue(25);
  EXPECT_EQ(log, (std::vector<std::string>{"a@10", "b@15", "a@20"}));
  EXPECT_EQ(scheduler.NextDue(), 30u);
}

}  // namespace
