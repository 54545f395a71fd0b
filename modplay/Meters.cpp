#include "Meters.h"

#include <algorithm>

#include "music/Channel.h"
#include "music/Player.h"
#include "pc/Pc.h"

namespace modplay {
namespace {

// A full bar falls to nothing in half a second of frames.
constexpr double kFallPerFrame = kFullLevel / 35.0;

}  // namespace

int Amplitude(uint16_t level, uint8_t volume) {
  if (volume == 0) return 0;
  const int v = volume;
  const int l = level;
  return l >= 2 * v ? std::max(4 * v - l, 0) : l;
}

void ChannelMeters::Read(int channels) {
  for (int c = 0; c < kShownChannels; ++c) {
    double& shown = shown_[static_cast<size_t>(c)];
    int now = 0;
    if (c < channels) {
      const music::MusicResult level = music::GetChannelLevel(static_cast<uint8_t>(c));
      // The volume is read with interrupts off as the level is, so both are of one tick.
      uint8_t volume = 0;
      {
        pc::InterruptsOff off;
        volume = music::channels[c].volume;
      }
      if (!level.failed) now = Amplitude(level.code, volume);
    }
    shown = std::max(static_cast<double>(now), shown - kFallPerFrame);
  }
}

}  // namespace modplay
