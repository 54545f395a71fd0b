#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "TimerRateSound.h"

namespace pc {

// The PC speaker: a coil that timer channel 2 drives through port 61h (gate bit 0, data
// bit 1; the line is channel 2's output while the data bit is set). Its sound is the
// pulse width the line has within each output period: the share of clocks it stands
// high, so a driver that restarts channel 2's one-shot once a period plays a level per
// period, with every distortion the timer gives it (a pulse longer than the period holds
// the line low throughout). With the data bit clear no current flows: silence, and the
// stream rests.
class PcSpeaker final : public TimerRateSound {
public:
  // The line held high for a whole period.
  static constexpr int16_t kFullLevel = 16384;

  PcSpeaker(const Clock& clock, Timer& timer);
  ~PcSpeaker() override;

  const char* Name() const override { return "PC speaker"; }
  void RenderUpTo(uint64_t now) override;

  // A speaker left unconnected makes no samples, so that nothing piles up in a stream the
  // host never takes, and stops listening to the timer until a render finds it connected.
  bool connected = true;

private:
  bool DataOn() const { return (timer_.SpeakerControl() & 2) != 0; }
  uint64_t High(uint64_t from, uint64_t to) const { return DataOn() ? timer_.HighClocks(2, from, to) : 0; }
  void Hook();
  // Before channel 2 or port 61h changes: the driver's one-shot, unchanged since the last
  // change, is kept with the time it ends at, to be rendered with the others when the
  // sound is taken; anything else renders at once.
  void BeforeChange();
  // The periods up to `to` with the line high from `highFrom` on (the data bit set).
  void RenderOneShot(uint64_t to, uint64_t highFrom);
  void RenderKept();

  uint64_t renderedTo_ = 0;
  uint64_t high_ = 0;    // high clocks of the running period up to renderedTo_
  bool hooked_ = false;  // the timer calls before each change of the line

  // The driver's one-shot stretches, filled from the front up to the timer's keepAt: the
  // timer stores the driver's pulses there itself once BeforeChange has found the speaker
  // listening and given it the room left (none again after each render).
  static constexpr size_t kStretchesKept = 1024;
  std::array<Timer::OneShotStretch, kStretchesKept> stretches_{};
  size_t Kept() const { return static_cast<size_t>(timer_.keepAt - stretches_.data()); }
  void DropKept() {
    timer_.keepAt = stretches_.data();
    timer_.keepRoom = 0;
  }
};

}  // namespace pc
