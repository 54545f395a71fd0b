#pragma once
#include <cstdint>
#include <memory>

#include "Clock.h"
#include "HardwareNotes.h"
#include "SoundStream.h"

namespace pc {

class PortBus;

// The AdLib's OPL2 at 388h (address, and status when read) and 389h (data). The chip's
// two timers and its status are kept here, their expiry compared with virtual time on
// each status read, which is what detection looks at. The sound comes from the Nuked
// OPL3 emulator of libadplug in its OPL2-compatible mode, at the chip's own rate of
// 14318180 / 288 Hz (about 49716), rendered up to now before each register write.
// Until a register of the sound part (20h and up) is written the chip makes no sound and
// costs nothing. The chip needs 3.3 microseconds after an address and 23 after a value
// before the next write; a sooner one is taken here and noted.
class Opl2 : public SoundSource {
public:
  static constexpr uint16_t kAddressPort = 0x388;
  static constexpr uint16_t kDataPort = 0x389;
  static constexpr SoundRate kRate{14318180, 288};

  Opl2(const Clock& clock, PortBus& bus);
  ~Opl2() override;
  Opl2(const Opl2&) = delete;
  Opl2& operator=(const Opl2&) = delete;

  const char* Name() const override { return "OPL2"; }
  void RenderUpTo(uint64_t now) override;

  uint8_t Status();
  uint8_t Register(uint8_t index) const { return registers_[index]; }

  HardwareNotes* notes = nullptr;

private:
  struct Chip;
  struct Timer {
    uint8_t preset = 0;
    bool running = false;
    bool masked = false;
    bool expired = false;
    uint64_t expiry = 0;  // virtual time of the first overflow after the start
  };

  void Write(uint8_t index, uint8_t value);
  // Notes a write that comes before the chip's wait after the previous one.
  void CheckWait(bool data);
  void WriteTimerControl(uint8_t value);
  void Start(Timer& t, uint64_t stepMicroseconds) const;

  const Clock& clock_;
  PortBus& bus_;
  std::unique_ptr<Chip> chip_;
  uint8_t address_ = 0;
  bool lastWasData_ = false;
  uint64_t lastWriteAt_ = 0;
  bool written_ = false;
  uint8_t registers_[256] = {};
  Timer timers_[2];
  bool sounding_ = false;
  uint64_t origin_ = 0;       // virtual time of sample 0 of the run
  uint64_t samplesDone_ = 0;  // samples rendered since origin_
};

}  // namespace pc
