#pragma once
// One level bar per channel, from the driver's level of each channel, which the player
// reads once a frame.
#include <array>
#include <cstddef>
#include <cstdint>

namespace modplay {

inline constexpr int kShownChannels = 8;
inline constexpr int kFullLevel = 128;

// How far from silence the sample is that a channel's level stands for, 0..126. The
// driver's level is the sample byte read as unsigned times the volume / 64, so the
// negative half of a wave reads high: a byte of 128 or more gives at least 2 * volume.
int Amplitude(uint16_t level, uint8_t volume);

// Levels that jump up with a loud sample and fall back slowly, as a meter does: a
// single reading a frame catches a wave anywhere between its peaks.
class ChannelMeters {
public:
  // Takes this frame's readings from the player.
  void Read(int channels);
  void Clear() { shown_.fill(0); }
  // 0..kFullLevel.
  int Level(int channel) const { return static_cast<int>(shown_[static_cast<size_t>(channel)]); }

private:
  std::array<double, kShownChannels> shown_{};
};

}  // namespace modplay
