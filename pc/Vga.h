#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "Callback.h"
#include "Clock.h"
#include "Memory.h"
#include "Regs.h"

namespace pc {

class PortBus;

inline constexpr uint32_t kRefreshHz = 70;  // mode 13h and text mode both scan at 70 Hz
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

struct DacEntry {
  uint8_t red = 0, green = 0, blue = 0;  // 0..63
};

// VGA: the DAC, the retrace bit of input status 1, the two video memories and the BIOS
// video service. The display itself is the host's business: it learns of every vertical
// retrace through onRetrace and reads the memory and the DAC then.
class Vga {
public:
  Vga(Memory& memory, Clock& clock);
  void BindPorts(PortBus& bus);

  // Interrupt 10h: AH=00h set mode (13h, 03h), 02h/03h cursor, 09h/0Eh write character,
  // 0Fh get mode. The VBE query is bound by its own model through onVbe.
  void Int10(Regs& r);

  uint8_t Mode() const { return mode_; }
  // How many times a mode was set (each clears the screen), the one at power-on included.
  uint32_t ModeSets() const { return modeSets_; }
  const std::array<DacEntry, 256>& Dac() const { return dac_; }
  const uint8_t* Graphics() const { return memory_.At(kVideoGraphicsSegment, 0); }
  uint8_t* Graphics() { return memory_.At(kVideoGraphicsSegment, 0); }
  // 80x25 cells of (character, attribute).
  const uint8_t* Text() const { return memory_.At(kVideoTextSegment, 0); }
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }
  void SetCursor(int row, int column);

  // Teletype output at the cursor, scrolling at the bottom (BIOS function 0Eh).
  void PutChar(uint8_t c);

  // The frame that the clock is in, and whether its vertical retrace is on.
  uint64_t FrameAt(uint64_t clocks) const;
  uint64_t FrameStart(uint64_t frame) const;
  bool InRetrace(uint64_t clocks) const;

  // Called with the frame number at the first status read at or after each frame's
  // start, which is where a program waiting for the retrace wakes up.
  std::function<void(uint64_t frame)> onRetrace;
  // Tells onRetrace of a frame that began since the last one told, without a status read:
  // for time that passes while the program does not look at the display.
  void NoteRefreshes();
  std::function<void(Regs&)> onVbe;
  // A status read is a wait: the machine lets time run to the bit's next change (or to
  // the next device event before it), so a retrace loop costs a few reads a frame.
  Callback<void(uint64_t until)> onWait;

  static constexpr uint16_t kStatusPort = 0x3DA;
  // A read at `now` within the stretch of the last read gives `value`, the bit as that
  // read found it, and waits to StretchEnd(); false for a read outside it.
  bool StatusStays(uint64_t now, uint8_t& value) const {
    value = lastStatus_;
    return now < stateEnd_ && now >= stateStart_;
  }
  uint64_t StretchEnd() const { return stateEnd_; }
  // Whether a read of `port` on `bus` is a read of input status 1.
  bool OwnsStatus(const PortBus& bus, uint16_t port) const;
  // A read of input status 1 with `wait` in place of onWait: how the machine's poll of
  // the port reads it, with the wait it set in onWait called straight.
  template <typename Wait>
  uint8_t ReadStatus(Wait&& wait) {
    const uint64_t now = clock_.Now();
    // Within the stretch of the last read the bit is as that read found it: a program
    // polling for the change, whose time runs to it. Mostly a read after an interrupt.
    if (uint8_t value; StatusStays(now, value)) [[likely]] {
      wait(stateEnd_);
      return value;
    }
    FollowFrame(now);
    if (frame_ > lastRetraceFrame_) [[unlikely]] {
      lastRetraceFrame_ = frame_;
      if (onRetrace) onRetrace(frame_);
    }
    const bool retrace = now - frameStart_ < kRetraceClocks;
    const uint64_t change = retrace ? frameStart_ + kRetraceClocks : frameEnd_;
    // Reading the same state again is a program polling for the change: let time run to it.
    if (retrace == lastStatusRetrace_) wait(change);
    lastStatusRetrace_ = retrace;
    lastStatus_ = retrace ? kRetraceStatus : 0x00;
    stateStart_ = retrace ? frameStart_ : frameStart_ + kRetraceClocks;
    stateEnd_ = change;
    return retrace ? kRetraceStatus : 0x00;
  }

private:
  // The retrace pulse takes about the first sixteenth of each refresh.
  static constexpr uint64_t kRetraceClocks = kPitHz / kRefreshHz / 16;
  // Bit 3: vertical retrace; bit 0: display disabled, which is also true in the retrace.
  static constexpr uint8_t kRetraceStatus = 0x09;

  uint8_t ReadStatus() {
    return ReadStatus([this](uint64_t until) {
      if (onWait) onWait(until);
    });
  }
  // The frame that `now` falls in, kept from the last status read: a polling loop reads
  // many times a frame, and working the frame out takes divisions.
  void FollowFrame(uint64_t now) {
    if (now >= frameEnd_ || now < frameStart_) {
      frame_ = FrameAt(now);
      frameStart_ = FrameStart(frame_);
      frameEnd_ = FrameStart(frame_ + 1);
    }
  }
  void SetMode(uint8_t mode);
  void ScrollUp();

  Memory& memory_;
  Clock& clock_;
  std::array<DacEntry, 256> dac_{};
  uint8_t mode_ = 0x03;
  uint32_t modeSets_ = 0;
  uint8_t writeIndex_ = 0, readIndex_ = 0, writeComponent_ = 0, readComponent_ = 0;
  DacEntry pending_{};
  int cursorRow_ = 0, cursorColumn_ = 0;
  uint64_t lastRetraceFrame_ = 0;
  bool lastStatusRetrace_ = false;
  uint8_t lastStatus_ = 0x00;  // what that read gave
  // The stretch of the last status read in which the bit stays as it read: [start, end).
  uint64_t stateStart_ = 0, stateEnd_ = 0;
  uint64_t frame_ = 0, frameStart_ = 0,
           frameEnd_ = 0;       // FollowFrame's  // frame 0 is the one running when the machine starts
  int16_t statusHandler_ = -1;  // the bus's handler of the status port
};

}  // namespace pc
