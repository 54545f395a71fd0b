#pragma once
#include <bit>
#include <cstdint>

#include "HardwareNotes.h"

namespace pc {

class PortBus;

// The two cascaded 8259A interrupt controllers: the primary at 20h/21h with lines 0..7, the
// secondary at A0h/A1h with lines 8..15 on the primary's line 2. Fully nested priorities
// (line 0 highest, the secondary's lines in place of line 2), edge-triggered requests,
// specific and non-specific end-of-interrupt, the initialisation words with automatic
// end-of-interrupt, and OCW3's register select.
class InterruptControllers {
public:
  // As the BIOS leaves them: vectors 08h and 70h, cascade on line 2, normal end-of-interrupt.
  InterruptControllers();
  void BindPorts(PortBus& bus);

  // A device's request on line 0..15 (a rising edge).
  void Raise(int line) {
    Chip& c = chips_[line < 8 ? 0 : 1];
    c.irr = static_cast<uint8_t>(c.irr | 1u << (line & 7));
    // Line 0, the timer's at every output byte, outranks every other: open and not in
    // service, it is the one that gets through.
    if (line == 0 && ((c.imr | c.isr) & 1) == 0) {
      line_ = 0;
      pending_ = true;
      return;
    }
    Update();
  }
  // Whether a request would interrupt the processor now (masks and in-service honoured).
  // Asked after every port access and several times a delivery, so it is worked out once
  // whenever a request, a mask or the service state changes.
  bool Pending() const { return pending_; }
  // The processor's acknowledge: marks the line in service (unless the controller is in
  // automatic end-of-interrupt mode) and gives its vector. Only call when Pending().
  uint8_t Acknowledge() {
    // The timer's line, once an output byte on the timer-driven cards, first: the same
    // steps with the line a constant.
    if (line_ == 0) [[likely]]
      return AcknowledgePrimary(0);
    // Inline for a line of the primary's own, as every sound card's but the cascade is.
    if (line_ >= 0 && line_ != kCascadeLine) [[likely]]
      return AcknowledgePrimary(line_);
    return AcknowledgeAnyway();
  }

  // The common ends of an interrupt written to the primary's command port: line 0's
  // specific one with the line in service, or a non-specific one with a line in service.
  // False for any other write, which the port's handler decodes.
  bool EndOfInterrupt(uint8_t v) {
    Chip& c = chips_[0];
    if (v == kSpecificEoi && (c.isr & 1) != 0) {
      c.isr = static_cast<uint8_t>(c.isr & ~1u);
    } else if (v == kNonSpecificEoi && c.isr != 0) {
      c.isr = static_cast<uint8_t>(c.isr & (c.isr - 1));
    } else {
      return false;
    }
    Update();
    return true;
  }

  uint8_t Mask(int chip) const { return chips_[chip].imr; }
  uint8_t InService(int chip) const { return chips_[chip].isr; }
  uint8_t Requests(int chip) const { return chips_[chip].irr; }
  bool AutoEoi(int chip) const { return chips_[chip].autoEoi; }
  uint8_t VectorBase(int chip) const { return chips_[chip].vectorBase; }

  HardwareNotes* notes = nullptr;

private:
  struct Chip {
    uint8_t irr = 0, isr = 0, imr = 0xFF;
    uint8_t vectorBase = 0;
    bool autoEoi = false;
    bool readIsr = false;  // OCW3: what a read of the command port returns
    int initStep = 0;      // 0: running; 2..4: the next initialisation word expected
    bool expectIcw3 = false, expectIcw4 = false;
  };

  // A write to the chip's command or data port.
  template <int chip>
  void WritePort(uint16_t port, uint8_t v);
  void WriteCommand(int chip, uint8_t v);
  void WriteData(Chip& c, uint8_t v);
  static constexpr int kCascadeLine = 2;
  static constexpr uint8_t kNonSpecificEoi = 0x20;
  static constexpr uint8_t kSpecificEoi = 0x60;  // with the line in the low three bits
  uint8_t AcknowledgeAnyway();
  [[gnu::always_inline]] uint8_t AcknowledgePrimary(int line) {
    Chip& primary = chips_[0];
    const auto bit = static_cast<uint8_t>(1u << line);
    primary.irr = static_cast<uint8_t>(primary.irr & ~bit);
    if (primary.autoEoi) {
      Update();
    } else {
      // In service, the line holds back every other: it was the highest request, and
      // only a higher one than all in service gets through.
      primary.isr = static_cast<uint8_t>(primary.isr | bit);
      line_ = -1;
      pending_ = false;
    }
    return static_cast<uint8_t>(primary.vectorBase + line);
  }
  // The highest-priority set bit (bit 0 highest), or -1.
  static int LowestBit(uint8_t bits) { return bits == 0 ? -1 : std::countr_zero(bits); }
  // The line the chip would raise now, or -1; `extra` are request bits from a cascade.
  static int Highest(const Chip& c, uint8_t extra) {
    const int request = LowestBit(static_cast<uint8_t>((c.irr | extra) & ~c.imr));
    if (request < 0) return -1;
    const int service = LowestBit(c.isr);
    // Fully nested: only a line of higher priority than every line in service gets through.
    if (service >= 0 && service <= request) return -1;
    return request;
  }
  bool SecondaryRequests() const { return chips_[1].irr != 0 && Highest(chips_[1], 0) >= 0; }
  // The primary's line that would interrupt now, kept with Pending's answer.
  void Update() {
    // Nothing requested, as after most ends of interrupt: nothing gets through.
    if ((chips_[0].irr | chips_[1].irr) == 0) [[likely]] {
      line_ = -1;
      pending_ = false;
      return;
    }
    UpdateAnyway();
  }
  [[gnu::noinline]] void UpdateAnyway() {
    line_ = Highest(chips_[0], SecondaryRequests() ? 1u << kCascadeLine : 0);
    pending_ = line_ >= 0;
  }

  Chip chips_[2];
  int line_ = -1;
  bool pending_ = false;
};

}  // namespace pc
