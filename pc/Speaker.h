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

  // A speaker left unconnected keeps its timing but makes no samples, so that nothing
  // piles up in a stream the host never takes.
  bool connected = true;

private:
  // A stretch in which the line was channel 2's one-shot with the data bit on, high from
  // `highFrom` on, up to `end`: kept at each pulse the driver writes, once an output byte,
  // and rendered when the sound is taken or anything else changes.
  struct Stretch {
    uint64_t end;
    uint64_t highFrom;
  };
  static constexpr size_t kStretchesKept = 1024;

  void BeforeChange(uint64_t now);
  // The periods up to `now` of a line high from `highFrom` on.
  void RenderOneShot(uint64_t now, uint64_t highFrom);
  bool DataOn() const { return (timer_.SpeakerControl() & 2) != 0; }
  uint64_t High(uint64_t from, uint64_t to) const { return DataOn() ? timer_.HighClocks(2, from, to) : 0; }

  uint64_t renderedTo_ = 0;
  uint64_t high_ = 0;  // high clocks of the running period up to renderedTo_
  std::array<Stretch, kStretchesKept> stretches_{};
  size_t kept_ = 0;
};

}  // namespace pc
