#pragma once
// The live player's display, drawn from a given state of the player: title, layout and
// card; position, row, pattern and time in the pass; a level bar for each channel with
// the muted ones marked; the master volume and the keys. At least kFullDisplayWidth
// columns take it whole; a narrower terminal gets the one-line progress.
#include <array>
#include <string>
#include <vector>

#include "Meters.h"

namespace modplay {

inline constexpr int kFullDisplayWidth = 60;

struct PlayerView {
  std::string file;
  int fileNumber = 1;  // of `files`
  int files = 1;
  std::string title;
  std::string layout;
  std::string card;  // the card and the driver that plays on it
  int channels = 4;
  int position = 0;
  int positions = 1;
  int row = 0;
  int pattern = 0;
  double seconds = 0;      // into the current pass
  double passSeconds = 0;  // 0: the song does not come round
  int pass = 1;
  int passes = 1;                            // 0: no pass limit
  std::array<int, kShownChannels> levels{};  // 0..kFullLevel
  std::array<bool, kShownChannels> muted{};
  int volume = 63;  // 0..63
  bool paused = false;
  bool held = false;
};

// The lines to show at `width` columns, none as wide as the terminal (so that none
// wraps) and none wider than 79. With `colour`, ANSI colours; without, plain text.
std::vector<std::string> DrawPlayer(const PlayerView& view, int width, bool colour);

// The one line that stays when a song is done: file, title and how long it played.
std::string PlayedLine(const PlayerView& view, double seconds, bool stopped, int width);

// The columns a line takes on a terminal: code points, leaving out escape sequences.
int ShownWidth(const std::string& line);

// m:ss.s
std::string MinutesSeconds(double seconds);

}  // namespace modplay
