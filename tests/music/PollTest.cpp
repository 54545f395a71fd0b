// A poll that finds the ring full remembers where both ends were and ends at that one
// test until one moves; it must still render as soon as the output side makes room.
#include <gtest/gtest.h>

#include "Fixture.h"

namespace {

using namespace music;
using testmod::Module;
using testmod::PlayerTest;

TEST_F(PlayerTest, APollRendersAsSoonAsTheOutputSideMakesRoomAndNotBefore) {
  DriverTable driver = testmod::MonoDriver();
  Load(Module(4));
  RegisterDriver(driver);
  ASSERT_FALSE(StartPlayer(4100, kDeviceBlaster, 0, 0, 0).failed);
  const uint16_t pass = PassBytes();
  ASSERT_GT(pass, 0);
  // Polls render pass after pass until the next one would reach readPos (0).
  for (int i = 0; i < 100; ++i) PollPlayer();
  const uint16_t full = outputRing.writePos.load();
  EXPECT_FALSE(RingHasRoom());
  EXPECT_LT(static_cast<uint16_t>(-full & kRingMask), pass);
  for (int i = 0; i < 1000; ++i) PollPlayer();
  EXPECT_EQ(outputRing.writePos.load(), full);

  for (int round = 0; round < 3; ++round) {
    // The output side plays one pass's bytes: the next poll renders one pass, then none.
    const uint16_t before = outputRing.writePos.load();
    outputRing.readPos.store(static_cast<uint16_t>((outputRing.readPos.load() + pass) & kRingMask));
    PollPlayer();
    EXPECT_EQ(outputRing.writePos.load(), (before + pass) & kRingMask) << round;
    for (int i = 0; i < 10; ++i) PollPlayer();
    EXPECT_EQ(outputRing.writePos.load(), (before + pass) & kRingMask) << round;
  }

  // Stopped, a poll renders nothing. Started again, with the ends where a start puts
  // them, which is where they were at that stopped poll, the first poll renders at once.
  StopOutput();
  ASSERT_FALSE(StartPlayer(4100, kDeviceBlaster, 0, 0, 0).failed);
  const uint16_t primed = outputRing.writePos.load();
  StopOutput();
  PollPlayer();
  EXPECT_EQ(outputRing.writePos.load(), primed);
  ASSERT_FALSE(StartPlayer(4100, kDeviceBlaster, 0, 0, 0).failed);
  ASSERT_EQ(outputRing.writePos.load(), primed);
  ASSERT_EQ(outputRing.readPos.load(), 0);
  PollPlayer();
  EXPECT_EQ(outputRing.writePos.load(), (primed + PassBytes()) & kRingMask);
}

}  // namespace
