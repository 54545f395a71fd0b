#pragma once
// The run of a song's output, one virtual frame at a time: the virtual PC goes on to the
// end of each frame, its sound devices are mixed as the host hears them, and what came
// since output started goes to the sink.
#include <cstdint>
#include <functional>
#include <string>

#include "Render.h"

namespace modplay {

struct FrameHooks {
  // What the program does at the start of each frame, before the frame's time passes.
  std::function<void()> atFrameStart;
  // The position and row the song is at, for the progress line.
  std::function<void(int& position, int& row)> where;
};

// `start` is the virtual time output started; `frames` how many frames of the mix to
// give (UINT64_MAX: until the sink stops). False with `error` when the sink stops it.
bool PlayFrames(uint64_t start, uint64_t frames, RenderSink& sink, const FrameHooks& hooks, std::string& error);

}  // namespace modplay
