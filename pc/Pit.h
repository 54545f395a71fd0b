#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Callback.h"
#include "Clock.h"
#include "HardwareNotes.h"
#include "Pic.h"
#include "Scheduler.h"

namespace pc {

class PortBus;

// The 8253/8254 timer: channel 0 raises line 0 at the end of each count, channel 2 drives
// the speaker through port 61h (gate bit 0, data bit 1, output read back at bit 5).
// Counts are kept as the virtual time they were loaded at, so a counter read is worked out
// from elapsed clocks and no state changes between events. A count written after a
// control word starts at once. A count written to a running channel does what the 8254
// does with it: mode 2 takes it at the end of the current count, mode 3 at the end of the
// current half-cycle, modes 1 and 5 at the next trigger of the gate, modes 0 and 4 at
// once (mode 0 stands still between the two bytes of a count). A count is loaded at the
// clock it is written rather than at the next one, as the speaker driver's pulse widths
// are counted.
//
// A control word sets the output of modes 1 to 5 high at once; from a low output the chip
// would raise line 0 there. Drivers write their control words at any point of the count,
// so that extra interrupt is not raised, only noted.
class Timer : public TimedDevice {
public:
  // A device that sounds at channel 0's rate (the speaker, the DAC): before channel 0's
  // count changes it renders up to `at`, the moment the old rate ends.
  class RateWatcher {
  public:
    virtual ~RateWatcher() = default;
    virtual void BeforeRateChange(uint64_t at) = 0;
  };

  Timer(const Clock& clock, Scheduler& scheduler, InterruptControllers& pic);
  void BindPorts(PortBus& bus);

  uint64_t NextDue() const override;
  void RunUntil(uint64_t now) override {
    if (!RunPeriodicEvent(now)) RunUntilAnyway(now);
  }
  // The common event, a periodic count with nothing waiting ending once, in a few
  // instructions; false, with nothing done, for any other.
  bool RunPeriodicEvent(uint64_t now) {
    Channel& c = channels_[0];
    if (plain_ && nextIrq_ <= now && now - nextIrq_ < c.count) [[likely]] {
      pic_.Raise(0);
      c.loaded = nextIrq_;
      nextIrq_ += c.count;
      due_ = nextIrq_;
      return true;
    }
    return false;
  }

  // Clocks of one count of a channel (1..65536), as loaded.
  uint32_t Count(int channel) const { return channels_[channel].count; }
  uint8_t Mode(int channel) const { return channels_[channel].mode; }
  // The channel's output line at virtual time t.
  bool Output(int channel, uint64_t t) const;
  // Clocks in [from, to) in which the channel's output is high, the channel staying as it
  // is now: the width of the speaker's pulses.
  uint64_t HighClocks(int channel, uint64_t from, uint64_t to) const {
    // The speaker's one-shot counting with its gate open, no count waiting: low from the
    // count's start to its end, high after it.
    if (const uint64_t high = HighFrom(channel); high != kNever)
      return to > std::max(from, high) ? to - std::max(from, high) : 0;
    return HighClocksAnyway(channel, from, to);
  }
  // For the one-shot above, the time from which its line stands high until the channel
  // changes; kNever for a channel in any other state.
  uint64_t HighFrom(int channel) const {
    const Channel& c = channels_[channel];
    if (c.switchAt == kNever && c.running && c.gate && !c.held && OneShot(c.mode)) return c.loaded + c.count;
    return kNever;
  }
  // Whether the channel counts periodically (modes 2 and 3) with a count loaded, and the
  // virtual time its present count began.
  bool Periodic(int channel) const;
  uint64_t CountStart(int channel) const { return channels_[channel].loaded; }
  // Port 61h's low bits: gate of channel 2 (bit 0), speaker data (bit 1).
  uint8_t SpeakerControl() const { return port61_; }

  // Called before anything changes what channel 2 or port 61h put on the speaker line,
  // so a speaker model can render up to now first.
  Callback<void()> beforeSpeakerChange;

  // A stretch of channel 2's one-shot: up to `at` its line stood high from `highFrom` on.
  struct OneShotStretch {
    uint64_t at;
    uint64_t highFrom;
  };
  // Room a speaker model gives for the driver's pulse: a one-byte mode 0 count written to
  // channel 2 while its one-shot counts with the gate open and the data bit on. While
  // keepRoom is not 0 such a write stores the stretch it ends at keepAt instead of calling
  // beforeSpeakerChange, which every other change still calls.
  OneShotStretch* keepAt = nullptr;
  size_t keepRoom = 0;

  HardwareNotes* notes = nullptr;

  void Watch(RateWatcher* watcher) { watchers_.push_back(watcher); }
  void Unwatch(RateWatcher* watcher) { std::erase(watchers_, watcher); }

private:
  struct Channel {
    uint8_t mode = 3;
    uint8_t access = 3;      // 1 low byte, 2 high byte, 3 low then high
    bool writeHigh = false;  // the next byte written is the high one
    bool readHigh = false;
    uint16_t written = 0;  // the low byte while the high one is awaited
    bool running = false;
    uint32_t count = 65536;      // clocks per count
    uint64_t loaded = 0;         // virtual time the count began
    uint32_t nextCount = 0;      // a count waiting for the end of the current one; 0 = none
    uint64_t switchAt = kNever;  // mode 3: the half-cycle's end where nextCount takes over
    bool held = false;           // mode 0: the first byte of a new count stops the count
    uint64_t heldAt = 0;
    bool latched = false;
    uint16_t latch = 0;
    bool statusLatched = false;
    uint8_t status = 0;
    bool gate = true;
    uint64_t gateFell = 0;  // while the gate is low the count stands where it was then
  };

  [[gnu::noinline]] void RunUntilAnyway(uint64_t now);
  static bool OneShot(uint8_t mode) { return mode == 0 || mode == 1 || mode == 4 || mode == 5; }
  uint64_t HighClocksAnyway(int channel, uint64_t from, uint64_t to) const;
  void WriteControl(uint8_t v);
  void WriteCount(int channel, uint8_t v);
  uint8_t ReadCount(int channel);
  static uint16_t CounterAt(const Channel& c, uint64_t t);
  // The same for a channel with no switch pending by t.
  static uint16_t CounterOf(const Channel& c, uint64_t t);
  // Clocks counted since the count began: none while the gate is low or the count held.
  static uint64_t StopTime(const Channel& c) {
    const uint64_t gateStop = c.gate ? kNever : c.gateFell;
    return c.held && c.heldAt < gateStop ? c.heldAt : gateStop;
  }
  static uint64_t Elapsed(const Channel& c, uint64_t t) { return std::min(t, StopTime(c)) - c.loaded; }
  // Mode 3's pending count taken over at its half-cycle's end, if that is by t.
  static void TakeSwitch(Channel& c, uint64_t t);
  static Channel Settled(const Channel& c, uint64_t t) {
    Channel s = c;
    TakeSwitch(s, t);
    return s;
  }
  static bool OutputOf(const Channel& c, uint64_t t);
  static uint64_t HighClocksOf(const Channel& c, uint64_t from, uint64_t to);
  // The end of the count running at t for a periodic channel; t itself is the start.
  static uint64_t PeriodEnd(const Channel& c);
  void SetGate(bool gate);
  void BeforeRateChange(uint64_t at) {
    for (RateWatcher* w : watchers_) w->BeforeRateChange(at);
  }

  uint64_t Now() const { return clock_.Now(); }
  // Kept after every change of channel 0, so that the scheduler reads it in place, with
  // whether its plain periodic event applies.
  void SyncDue() {
    const Channel& c = channels_[0];
    due_ = std::min(nextIrq_, c.switchAt);
    plain_ = c.switchAt == kNever && c.nextCount == 0 && (c.mode == 2 || c.mode == 3);
  }
  void Reschedule() {
    SyncDue();
    scheduler_.Reschedule();
  }

  const Clock& clock_;
  Scheduler& scheduler_;
  InterruptControllers& pic_;
  Channel channels_[3];
  uint8_t port61_ = 0;
  uint64_t nextIrq_ = kNever;
  uint64_t due_ = kNever;  // NextDue's answer
  bool plain_ = false;     // channel 0 counts periodically with nothing waiting
  std::vector<RateWatcher*> watchers_;
};

}  // namespace pc
