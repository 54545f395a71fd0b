#pragma once
// The run of a song's output, one virtual frame at a time: the virtual PC goes on to the
// end of each frame, its sound devices are mixed as the host hears them, and what came
// since output started goes to the sink.
#include <cstdint>
#include <functional>
#include <string>

#include "Render.h"
#include "pc/SoundStream.h"

namespace modplay {

struct FrameHooks {
  // What the program does at the start of each frame, before the frame's time passes.
  std::function<void()> atFrameStart;
  // The position and row the song is at, for the progress line.
  std::function<void(int& position, int& row)> where;
};

// The stream of the card that plays the song, output having started at `start`. A card
// fed by DMA plays from its first command on; the outputs that sound at the timer's rate
// have their first sample only when the first period has passed, so the machine runs on
// for a millisecond first. Null when nothing plays.
const pc::SoundStream* PlayingStream(uint64_t start);
// Why nothing plays, for a device named as `named`.
std::string NotPlayingError(const std::string& named);

// `start` is the virtual time output started; `frames` how many frames of the mix to
// give (UINT64_MAX: until the sink stops). False with `error` when the sink stops it.
bool PlayFrames(uint64_t start, uint64_t frames, RenderSink& sink, const FrameHooks& hooks, std::string& error);

}  // namespace modplay
