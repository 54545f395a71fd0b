#include "Controls.h"

#include <algorithm>

#include "music/Mixer.h"
#include "music/Player.h"
#include "music/Song.h"

namespace modplay {
namespace {

constexpr char kEscape = 0x1B;

// The order position the song is at, within the song.
int CurrentPosition() {
  const int position = music::GetSongPosition() >> 6;
  return std::clamp(position, 0, std::max(music::song.songLength - 1, 0));
}

}  // namespace

std::vector<KeyPress> KeyReader::Feed(std::string_view bytes) {
  std::vector<KeyPress> keys;
  for (const char c : bytes) {
    if (!pending_.empty() || c == kEscape) {
      pending_.push_back(c);
      // ESC [ ... final or ESC O final; anything else after ESC is taken as a plain key.
      if (pending_.size() == 1) continue;
      if (pending_.size() == 2) {
        if (c == '[' || c == 'O') continue;
        pending_.clear();
        if (c == kEscape) {
          pending_.push_back(c);
          continue;
        }
      } else {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x40 || u > 0x7E) {
          // Parameters of a longer sequence (a modified arrow, say): wait for its end,
          // but not forever.
          if (pending_.size() > 16) pending_.clear();
          continue;
        }
        // Only a plain arrow key, without parameters, moves the position.
        if (pending_.size() == 3 && c == 'D') keys.push_back({Command::kPrevious});
        if (pending_.size() == 3 && c == 'C') keys.push_back({Command::kNext});
        pending_.clear();
        continue;
      }
    }
    switch (c) {
      case ' ': keys.push_back({Command::kPause}); break;
      case '+':
      case '=': keys.push_back({Command::kLouder}); break;
      case '-':
      case '_': keys.push_back({Command::kQuieter}); break;
      case 'h':
      case 'H': keys.push_back({Command::kHold}); break;
      case 'n':
      case 'N': keys.push_back({Command::kNextFile}); break;
      case 'q':
      case 'Q': keys.push_back({Command::kQuit}); break;
      default:
        if (c >= '1' && c <= '8') keys.push_back({Command::kMute, c - '1'});
        break;
    }
  }
  return keys;
}

void Controls::SongStarts() {
  if (chosenVolume_ >= 0) music::SetMasterVolume(static_cast<uint8_t>(chosenVolume_));
}

int Controls::Volume() { return music::masterVolume.load() >> 2; }

Effect Controls::Apply(KeyPress key) {
  switch (key.command) {
    case Command::kPause: paused_ = !paused_; return Effect::kPauseToggled;
    case Command::kPrevious: {
      const int position = CurrentPosition();
      music::SetSongPosition(static_cast<uint16_t>(std::max(position - 1, 0) * 64));
      return Effect::kMovedBack;
    }
    case Command::kNext:
      // From the last position on to the song's end, where the next pass begins.
      music::SetSongPosition(static_cast<uint16_t>(std::min(CurrentPosition() + 1, int{music::song.songLength}) * 64));
      return Effect::kMovedForward;
    case Command::kMute:
      if (key.channel < 0 || key.channel >= music::song.channelCount) return Effect::kNone;
      music::ToggleChannel(static_cast<uint8_t>(key.channel));
      return Effect::kChanged;
    case Command::kLouder:
    case Command::kQuieter: {
      // Full is the library's start value, a little above what the operation can set.
      if (key.command == Command::kLouder && Volume() == 63) return Effect::kNone;
      const int step = key.command == Command::kLouder ? kVolumeStep : -kVolumeStep;
      chosenVolume_ = std::clamp(Volume() + step, 0, 63);
      music::SetMasterVolume(static_cast<uint8_t>(chosenVolume_));
      return Effect::kChanged;
    }
    case Command::kHold: music::TogglePatternHold(); return Effect::kChanged;
    case Command::kNextFile: return Effect::kNextFile;
    case Command::kQuit: return Effect::kQuit;
  }
  return Effect::kNone;
}

}  // namespace modplay
