#include "host/sdl/Latest.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// A value big enough that a slot shared by the two sides would show as a mix of two.
struct Frame {
  std::array<uint64_t, 512> words{};
};

void Fill(Frame& f, uint64_t n) { f.words.fill(n); }

TEST(Latest, TheTakerGetsTheNewestOnceAndTheReplacedAreCounted) {
  host::Latest<Frame> latest;
  EXPECT_EQ(latest.TakeNew(), nullptr);
  // (values published before one take, the value taken)
  const struct {
    int published;
    uint64_t taken;
  } cases[] = {{1, 1}, {3, 4}, {1, 5}, {2, 7}};
  uint64_t next = 1, replaced = 0;
  for (const auto& c : cases) {
    for (int i = 0; i < c.published; ++i) {
      Fill(latest.Back(), next++);
      latest.Publish();
    }
    replaced += static_cast<uint64_t>(c.published - 1);
    const Frame* f = latest.TakeNew();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->words.front(), c.taken);
    EXPECT_EQ(f->words.back(), c.taken);
    EXPECT_EQ(latest.TakeNew(), nullptr) << "taken twice";
    EXPECT_EQ(f->words.back(), c.taken) << "the taken slot was handed back to the maker";
    EXPECT_EQ(latest.Replaced(), replaced);
  }
}

// The maker never waits; what the taker gets is whole, in order, and every value is either
// taken or counted as replaced.
TEST(Latest, TwoThreadsSeeWholeValuesInOrder) {
  host::Latest<Frame> latest;
  constexpr uint64_t kValues = 20000;
  uint64_t taken = 0, torn = 0, backwards = 0, last = 0;
  std::thread taker([&] {
    while (last < kValues) {
      const Frame* f = latest.TakeNew();
      if (f == nullptr) {
        latest.WaitForNew();
        continue;
      }
      const uint64_t n = f->words.front();
      for (uint64_t w : f->words) torn += w != n;
      backwards += n <= last;
      last = n;
      ++taken;
    }
  });
  for (uint64_t n = 1; n <= kValues; ++n) {
    Fill(latest.Back(), n);
    latest.Publish();
    if (n % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // lets the taker wait
  }
  taker.join();
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(backwards, 0u);
  EXPECT_EQ(taken + latest.Replaced(), kValues);
}

TEST(Latest, StopEndsAWaitForever) {
  host::Latest<Frame> latest;
  std::thread taker([&] {
    latest.WaitForNew();
    latest.WaitForNew();  // and the ones after
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  latest.Stop();
  taker.join();
  EXPECT_TRUE(latest.Stopped());
  EXPECT_EQ(latest.TakeNew(), nullptr);
}

}  // namespace
