#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "host/AudioOut.h"
#include "host/AudioRing.h"
#include "common/TestSupport.h"

namespace host {
namespace {

// Frames numbered from 1 up, so that order and loss show: left is the number, right its
// negative.
std::vector<int16_t> Numbered(int from, int count) {
  std::vector<int16_t> f;
  for (int n = from; n < from + count; ++n) {
    f.push_back(static_cast<int16_t>(n));
    f.push_back(static_cast<int16_t>(-n));
  }
  return f;
}

std::vector<int16_t> Take(AudioRing& ring, size_t count) {
  std::vector<int16_t> out(2 * count, 12345);
  ring.Consume(out.data(), count);
  return out;
}

// The left values of a consumed block.
std::vector<int> Lefts(const std::vector<int16_t>& f) {
  std::vector<int> l;
  for (size_t i = 0; i < f.size(); i += 2) l.push_back(f[i]);
  return l;
}

std::vector<int> Range(int from, int count) {
  std::vector<int> r;
  for (int n = from; n < from + count; ++n) r.push_back(n);
  return r;
}

TEST(AudioRing, PlaysOnceTheLeadIsThereAndCountsRunningDryOnce) {
  AudioRing ring(16, 6, 4);
  // Before playing has begun, silence is no underrun.
  EXPECT_EQ(Lefts(Take(ring, 4)), std::vector<int>(4, 0));
  ring.Push(Numbered(1, 5).data(), 5);
  EXPECT_EQ(Lefts(Take(ring, 4)), std::vector<int>(4, 0));  // one short of the lead
  EXPECT_FALSE(ring.Playing());
  ring.Push(Numbered(6, 3).data(), 3);
  const std::vector<int16_t> first = Take(ring, 4);
  EXPECT_EQ(Lefts(first), Range(1, 4));
  EXPECT_EQ(first[1], -1);
  EXPECT_EQ(ring.Underruns(), 0u);
  // Four queued, six wanted: the rest is silence and one underrun.
  EXPECT_EQ(Lefts(Take(ring, 6)), (std::vector<int>{5, 6, 7, 8, 0, 0}));
  EXPECT_EQ(ring.Underruns(), 1u);
  // Then it waits for the lead again instead of running dry at every call.
  ring.Push(Numbered(9, 5).data(), 5);
  EXPECT_EQ(Lefts(Take(ring, 3)), std::vector<int>(3, 0));
  EXPECT_EQ(ring.Underruns(), 1u);
  ring.Push(Numbered(14, 4).data(), 4);  // wraps around the end of the ring
  EXPECT_EQ(Lefts(Take(ring, 9)), Range(9, 9));
  EXPECT_EQ(ring.Underruns(), 1u);
  EXPECT_EQ(ring.Dropped(), 0u);

  // At the end whatever is queued plays out, and running dry then is no underrun.
  ring.Push(Numbered(30, 2).data(), 2);
  ring.Finish();
  EXPECT_EQ(Lefts(Take(ring, 4)), (std::vector<int>{30, 31, 0, 0}));
  EXPECT_EQ(ring.Underruns(), 1u);
}

TEST(AudioRing, StaysBoundedAndTrimsBackToTheLead) {
  AudioRing ring(16, 6, 4);
  // More than fits: the oldest of the batch go, and the queue asks to be trimmed.
  ring.Push(Numbered(1, 20).data(), 20);
  EXPECT_EQ(ring.Queued(), 16u);
  EXPECT_EQ(ring.Dropped(), 4u);
  EXPECT_EQ(Lefts(Take(ring, 2)), (std::vector<int>{15, 16}));  // the newest six, from the lead
  EXPECT_EQ(ring.Dropped(), 14u);
  EXPECT_EQ(ring.Underruns(), 0u);
  EXPECT_EQ(ring.Queued(), 4u);

  // Up to lead + slack is left alone; past it, trimmed at the next call.
  ring.Push(Numbered(21, 6).data(), 6);  // 10 queued
  EXPECT_EQ(Lefts(Take(ring, 1)), (std::vector<int>{17}));
  ring.Push(Numbered(27, 2).data(), 2);  // 11 queued
  EXPECT_EQ(Lefts(Take(ring, 1)), (std::vector<int>{23}));
  EXPECT_EQ(ring.Dropped(), 19u);
  // A resync trims however little is over the lead.
  EXPECT_EQ(ring.Queued(), 5u);
  ring.Push(Numbered(29, 2).data(), 2);  // 7 queued: 24..30
  ring.Resync();
  EXPECT_EQ(Lefts(Take(ring, 2)), (std::vector<int>{25, 26}));
  EXPECT_EQ(ring.Dropped(), 20u);
  EXPECT_EQ(ring.Underruns(), 0u);
}

TEST(AudioRing, AProducerAndAConsumerThreadSeeEveryFrameInOrder) {
  // Nothing here depends on how the two threads are scheduled: the producer waits for
  // room, and the consumer takes until it has seen every frame.
  constexpr int kFrames = 60000;  // numbers that fit 16 bits, none of them silence
  AudioRing ring(1024, 64, 1 << 20);
  std::thread producer([&] {
    for (int n = 1; n <= kFrames;) {
      const int count = std::min(kFrames + 1 - n, 1 + n % 97);
      while (ring.Queued() + static_cast<size_t>(count) > ring.Capacity()) std::this_thread::yield();
      const std::vector<int16_t> f = Numbered(n, count);
      ring.Push(f.data(), static_cast<size_t>(count));
      n += count;
    }
    ring.Finish();
  });
  std::vector<int16_t> block(2 * 100);
  int expected = 1;
  bool inOrder = true;
  while (expected <= kFrames && inOrder) {
    ring.Consume(block.data(), 100);
    for (size_t i = 0; i < block.size(); i += 2) {
      if (block[i] == 0 && block[i + 1] == 0) continue;  // padding
      const int n = static_cast<uint16_t>(block[i]);
      if (n != (expected & 0xFFFF) || block[i + 1] != static_cast<int16_t>(-expected)) inOrder = false;
      ++expected;
    }
  }
  producer.join();
  EXPECT_TRUE(inOrder) << "at frame " << expected;
  EXPECT_EQ(ring.Dropped(), 0u);
}

// SDL's disk driver writes what the callback gives to a file, pacing itself like a device.
TEST(AudioOut, PlaysWhatWasPushedThroughTheDevice) {
  const std::filesystem::path raw = testsupport::Scratch() / "device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  std::string error;
  std::unique_ptr<AudioOut> audio = AudioOut::Open(error);
  ASSERT_TRUE(audio) << error;
  // Two frames (14.3 ms each) beyond a callback, about three in all.
  EXPECT_GE(audio->LeadFrames(), 2058u);
  EXPECT_LE(audio->LeadFrames(), 2900u);
  constexpr int kFrames = 3000;  // over the lead, and not so far over it as to be trimmed
  std::vector<int16_t> pushed = Numbered(1, kFrames);
  audio->Push(pushed.data(), kFrames);
  // A liveness bound only: each pass of the loop waits for the device.
  audio->Drain(60000);
  EXPECT_EQ(audio->Queued(), 0u);
  EXPECT_EQ(audio->Dropped(), 0u);
  audio.reset();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  const std::string bytes = testsupport::ReadFile(raw);
  std::vector<int16_t> played(bytes.size() / 2);
  std::memcpy(played.data(), bytes.data(), played.size() * 2);
  // Silence until the lead was there (and wherever this thread was too slow to keep up),
  // and every frame in order.
  std::vector<int16_t> sound;
  for (size_t i = 0; i + 1 < played.size(); i += 2) {
    if (played[i] != 0 || played[i + 1] != 0) sound.insert(sound.end(), {played[i], played[i + 1]});
  }
  EXPECT_EQ(sound, pushed);
}

TEST(AudioOut, ADriverThatIsNotThereGivesAReason) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  std::string error;
  const std::unique_ptr<AudioOut> audio = AudioOut::Open(error);
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_FALSE(audio);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace host
