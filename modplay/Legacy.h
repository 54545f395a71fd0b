#pragma once
// modplay through the older build of the music library, the one intro_b links: the song
// read by that build's loader and played on the devices that build has, kept going only
// by the program's polls at intro_b's pace (one before the first frame, four at the start
// of each frame, 70 frames a second).
#include <cstdint>
#include <string>
#include <vector>

#include "Render.h"

namespace modplay::legacy {

// Loads the module into the older build's Song; on failure `error` says what is wrong,
// and a song loaded not quite as written leaves a `warning`.
bool LoadSong(const std::vector<uint8_t>& bytes, std::string& error, std::string& warning);
void FreeSong();

// Plays the loaded song from its start as intro_b would: the device detected (or the
// one asked for, 1 to 4), the player started at the rate (in units of 100 Hz, from
// mixRate10), output on, and the virtual PC run one frame at a time with the polls until
// a limit is met. False with `error` (one line) when the device or the player cannot go on.
bool Render(const RenderRequest& request, RenderSink& sink, std::string& error);

}  // namespace modplay::legacy
