#pragma once
// The keys of the live player and what each does through the library's control
// operations: pause, previous and next position, muting a channel, the master volume,
// pattern hold, the next file and quitting.
#include <cstdint>
#include <string_view>
#include <vector>

namespace modplay {

enum class Command : uint8_t {
  kPause,     // space
  kPrevious,  // left
  kNext,      // right
  kMute,      // 1..8, with the channel
  kLouder,    // +
  kQuieter,   // -
  kHold,      // h
  kNextFile,  // n
  kQuit,      // q
};

struct KeyPress {
  Command command;
  int channel = 0;  // 0..7 for kMute
};

// Turns the bytes a terminal sends into key presses; the arrow keys come as escape
// sequences, which may be split between two reads.
class KeyReader {
public:
  std::vector<KeyPress> Feed(std::string_view bytes);

private:
  std::vector<char> pending_;  // an escape sequence not yet complete
};

// What a key asks of the run, beyond what it did to the player.
enum class Effect : uint8_t {
  kNone,          // the key does nothing for this song
  kChanged,       // the player changed (a channel, the volume, the hold)
  kMovedForward,  // the position was set ahead
  kMovedBack,     // the position was set back
  kPauseToggled,
  kNextFile,
  kQuit,
};

inline constexpr int kVolumeStep = 3;  // of 0..63: 21 steps from full to silence

// The keys' state across songs: whether playing is paused and the volume chosen.
class Controls {
public:
  // Gives a song that starts the volume chosen so far.
  void SongStarts();
  // Applies one key to the loaded, playing song.
  Effect Apply(KeyPress key);

  bool Paused() const { return paused_; }
  // The master volume as 0..63 (the library's value / 4).
  static int Volume();

private:
  bool paused_ = false;
  int chosenVolume_ = -1;  // -1: the library's own start value
};

}  // namespace modplay
