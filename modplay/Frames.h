#pragma once
// The run of a song's output, one virtual frame at a time: the virtual PC goes on to the
// end of each frame, its sound devices are mixed as the host hears them, and what came
// since output started goes to the sink, which may steer the player between frames.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "Render.h"
#include "pc/SoundStream.h"

namespace modplay {

struct FrameHooks {
  // What the program does at the start of each frame, before the frame's time passes.
  std::function<void()> atFrameStart;
  // The position and row that play now, for telling where the song is.
  std::function<void(int& position, int& row)> where;
  // Whether a pattern is held: the pass stands still meanwhile. Empty: never.
  std::function<bool()> held;
};

// Where the song is in its passes, in frames of the mix: it runs with the sound and,
// when the position is set, goes to where the first pass plays the new position.
class SongClock {
public:
  enum Direction { kSamePass, kForward, kBack };

  // `nextPair` tells the position and row (position * 64 + row) the next row read plays.
  // Without `firstPlayed` the clock only runs with the sound.
  SongClock(PairSeconds firstPlayed, double passSeconds, uint64_t passFrames, std::function<int()> nextPair)
      : firstPlayed_(std::move(firstPlayed)),
        passSeconds_(passSeconds),
        passFrames_(passFrames),
        nextPair_(std::move(nextPair)) {}

  uint64_t At() const { return at_; }
  void Advance(uint64_t frames) { at_ += frames; }
  // A position set ahead of where the pass is belongs to the next pass, one set behind to
  // the one before. A position that the pass never reaches leaves the clock as it is.
  // With `playingRow` the clock goes to the start of the row that plays rather than of
  // the next one.
  void Follow(Direction direction, bool playingRow = false);

private:
  PairSeconds firstPlayed_;
  double passSeconds_;
  uint64_t passFrames_;
  std::function<int()> nextPair_;
  uint64_t at_ = 0;
};

// The stream of the card that plays the song, output having started at `start`. A card
// fed by DMA plays from its first command on; the outputs that sound at the timer's rate
// have their first sample only when the first period has passed, so the machine runs on
// for a millisecond first. Null when nothing plays.
const pc::SoundStream* PlayingStream(uint64_t start);
// Why nothing plays, for a device named as `named`.
std::string NotPlayingError(const std::string& named);

// `start` is the virtual time output started. The run ends after `secondsFrames` frames
// of the mix, or when the clock reaches `loopFrames`, or when the sink stops it
// (UINT64_MAX: no such limit). False with `error` when the sink fails.
bool PlayFrames(uint64_t start, const PlayStart& plan, uint64_t secondsFrames, uint64_t loopFrames, SongClock& clock,
                RenderSink& sink, const FrameHooks& hooks, std::string& error);

}  // namespace modplay
