#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "TimerRateSound.h"

namespace pc {

class PortBus;

// An 8-bit DAC on a printer port's data lines: it holds the last byte written to the
// port (unsigned, 128 the middle). It is heard at the timer's rate: each output period
// sounds the byte the latch holds at its end, so a driver that writes once per timer
// interrupt is heard byte for byte. Silent until the first byte comes.
class ParallelDac final : public TimerRateSound {
public:
  ParallelDac(uint16_t dataPort, const Clock& clock, Timer& timer, PortBus& bus);
  ~ParallelDac() override;

  const char* Name() const override { return "parallel-port DAC"; }
  void RenderUpTo(uint64_t now) override;

  uint16_t DataPort() const { return port_; }
  uint8_t Latch() const { return latch_; }

private:
  // A byte written, kept with its time until the next render: a driver writes one per
  // timer interrupt, and the periods are rendered in one go when the sound is taken.
  struct Write {
    uint64_t at;
    uint8_t value;
  };
  static constexpr size_t kWritesKept = 1024;
  // RenderUpTo for periods of one whole count, from kept write i on.
  void RenderWhole(size_t i, uint64_t now);

  uint16_t port_;
  PortBus& bus_;
  uint8_t latch_ = 128;  // what the port drives now
  // The latch as of the rendered writes, and whether a byte had come by then.
  bool written_ = false;
  uint8_t sounding_ = 128;
  std::array<Write, kWritesKept> writes_{};
  size_t kept_ = 0;
  std::array<int16_t, 256> levels_{};  // periods rendered, on their way into the stream
};

}  // namespace pc
