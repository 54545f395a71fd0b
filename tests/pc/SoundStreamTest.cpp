// A stream that nobody listens to is emptied with Discard: what is taken after it must be
// what a Take in its place would have left, over runs that open, close and go on.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pc/SoundStream.h"

namespace {

bool Same(const std::vector<pc::SoundRun>& a, const std::vector<pc::SoundRun>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].startClock != b[i].startClock || !(a[i].rate == b[i].rate) || a[i].channels != b[i].channels ||
        a[i].firstIndex != b[i].firstIndex || a[i].samples != b[i].samples) {
      return false;
    }
  }
  return true;
}

TEST(SoundStream, DiscardLeavesWhatATakeWould) {
  // Each case: what happens before the stream is emptied, and after it.
  using Step = std::function<void(pc::SoundStream&)>;
  const Step mono = [](pc::SoundStream& s) {
    s.Begin(100, {22050, 1}, 1);
    for (int i = 0; i < 50; ++i) s.Push(static_cast<int16_t>(i));
  };
  const Step more = [](pc::SoundStream& s) {
    for (int i = 0; i < 7; ++i) s.Push(static_cast<int16_t>(-i));
  };
  const Step stereo = [](pc::SoundStream& s) {
    s.Begin(900, {44100, 1}, 2);
    const int16_t frames[] = {1, 2, 3, 4, 5, 6};
    s.PushFrames(frames, 3);
  };
  const Step end = [](pc::SoundStream& s) { s.End(); };
  const Step none = [](pc::SoundStream&) {};
  const struct {
    const char* what;
    std::vector<Step> before, after;
  } cases[] = {
      {"nothing ever", {}, {none}},
      {"an open run goes on", {mono}, {more}},
      {"an open run, nothing after", {mono}, {none}},
      {"two runs, the second open", {mono, stereo}, {stereo, more}},
      {"a closed run", {mono, end}, {stereo}},
      {"closed after the emptying", {mono}, {more, end}},
  };
  for (const auto& c : cases) {
    pc::SoundStream taken, discarded;
    for (const Step& step : c.before) {
      step(taken);
      step(discarded);
    }
    taken.Take();
    discarded.Discard();
    for (const Step& step : c.after) {
      step(taken);
      step(discarded);
    }
    EXPECT_EQ(taken.RunLength(), discarded.RunLength()) << c.what;
    EXPECT_TRUE(Same(taken.Take(), discarded.Take())) << c.what;
  }
}

}  // namespace
