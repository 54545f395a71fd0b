// The countdown of the timer-driven drivers, stepped once per interrupt as their handlers
// step it: the old timer handler on average once per 65536 timer clocks, and the producer
// offered a pass once per pass of bytes played, for as long as the music runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "music/drivers/TimerEventClock.h"

namespace {

using music::TimerEvent;

struct ClockCase {
  const char* name;
  uint16_t timerCount;
  uint16_t passBytes;
  std::set<uint64_t> oldGaps;  // interrupts between two old-handler calls
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class TimerEventClockSteps : public ::testing::TestWithParam<ClockCase> {};

TEST_P(TimerEventClockSteps, OldHandlerAtItsRateAndFillsOnTheirGrid) {
  const ClockCase& c = GetParam();
  music::TimerEventClock clock{};
  music::StartTimerEventClock(clock, c.timerCount, c.passBytes);
  std::vector<uint64_t> fills, olds;
  // Ten minutes at 41 kHz, or as many interrupts at another rate.
  constexpr uint64_t kInterrupts = 41144ull * 600;
  for (uint64_t i = 1; i <= kInterrupts; ++i) {
    const TimerEvent e = music::StepTimerEventClock(clock, c.passBytes);
    if (e == TimerEvent::kFill) fills.push_back(i);
    if (e == TimerEvent::kOldHandler) olds.push_back(i);
  }
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills[0], 1u) << "the first interrupt offers the producer a pass";
  std::set<uint64_t> gaps;
  for (size_t k = 1; k < olds.size(); ++k) gaps.insert(olds[k] - olds[k - 1]);
  EXPECT_EQ(gaps, c.oldGaps);
  // On average 65536 timer clocks apart: 65536 / count interrupts.
  const double mean = static_cast<double>(olds.back() - olds.front()) / static_cast<double>(olds.size() - 1);
  EXPECT_NEAR(mean, 65536.0 / c.timerCount, 1.0 / static_cast<double>(olds.size()));
  // Each fill within one interrupt of its place one pass after the one before (it follows
  // an old-handler call that falls due with it), so the producer never falls behind.
  for (size_t k = 0; k < fills.size(); ++k) {
    const uint64_t grid = 1 + k * c.passBytes;
    ASSERT_LE(fills[k] - grid, 1u) << "fill " << k << " at " << fills[k];
    if (fills[k] != grid) {
      EXPECT_NE(std::find(olds.begin(), olds.end(), grid), olds.end()) << "fill " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, TimerEventClockSteps,
                         ::testing::Values(
                             // 41 kHz: count 29, 65536 / 29 = 2259.86 interrupts per call.
                             ClockCase{"Speaker125Bpm", 29, 816, {2259, 2260}},
                             ClockCase{"Dac125Bpm", 29, 820, {2259, 2260}},
                             ClockCase{"HalfARingPerPass", 29, 2048, {2259, 2260}},
                             // The default rate's count of 64 divides 65536: every call 1024 interrupts on, and
                             // fills that fall due with one of them.
                             ClockCase{"DefaultRate", 64, 372, {1024}},
                             // A pass longer than the old handler's interval, at a rate of 1 kHz.
                             ClockCase{"PassLongerThanTheInterval", 1193, 200, {54, 55}}),
                         [](const ::testing::TestParamInfo<ClockCase>& c) { return std::string(c.param.name); });

}  // namespace
