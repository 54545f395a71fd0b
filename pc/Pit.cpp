#include "Pit.h"

#include <algorithm>

#include "Pic.h"
#include "PortBus.h"

namespace pc {
namespace {
constexpr uint32_t Reload(uint16_t v) { return v == 0 ? 65536u : v; }
bool PeriodicMode(uint8_t mode) { return mode == 2 || mode == 3; }

// Clocks in [from, to) at or after `start`.
uint64_t ClocksFrom(uint64_t from, uint64_t to, uint64_t start) {
  const uint64_t first = from > start ? from : start;
  return to > first ? to - first : 0;
}
}  // namespace

Timer::Timer(const Clock& clock, Scheduler& scheduler, InterruptControllers& pic)
    : clock_(clock),
      scheduler_(scheduler),
      pic_(pic) {
  // The BIOS runs channel 0 in mode 3 with the full count: 18.2 interrupts a second.
  channels_[0].running = true;
  channels_[0].loaded = Now();
  nextIrq_ = PeriodEnd(channels_[0]);
  SyncDue();
  channels_[2].gate = false;
  scheduler_.Add(this, &due_);
}

void Timer::BindPorts(PortBus& bus) {
  bus.Bind(0x40, 0x43,
           {[this](uint16_t port) -> uint8_t { return port == 0x43 ? 0xFF : ReadCount(port - 0x40); },
            [this](uint16_t port, uint8_t v) {
              // The speaker driver's pulse, a one-byte count of mode 0 on channel 2 once an
              // output byte: WriteCount's path for it, without the rest.
              if (Channel& c = channels_[2]; port == 0x42 && c.access == 1 && c.mode == 0) [[likely]] {
                // A one-byte mode 0 count is never held and never waits for a switch, so the
                // one-shot's plain state is its running with the gate open.
                const uint64_t now = Now();
                if (keepRoom != 0 && c.running && c.gate && (port61_ & 2) != 0) [[likely]] {
                  --keepRoom;
                  *keepAt++ = {now, c.loaded + c.count};
                } else {
                  if (beforeSpeakerChange) beforeSpeakerChange();
                  c.held = false;
                  if (!c.gate) c.gateFell = now;
                  c.running = true;
                }
                c.count = Reload(v);
                c.loaded = now;
                return;
              }
              if (port == 0x43) {
                WriteControl(v);
              } else {
                WriteCount(port - 0x40, v);
              }
              SyncDue();
            },
            {},
            {}});
  bus.Bind(0x61, 0x61,
           {[this](uint16_t) -> uint8_t {
              // Bit 5 is channel 2's output; bit 4 toggles with memory refresh.
              const bool out = Output(2, Now());
              const bool refresh = ((Now() / 18) & 1) != 0;
              return static_cast<uint8_t>((port61_ & 0x0F) | (out ? 0x20 : 0) | (refresh ? 0x10 : 0));
            },
            [this](uint16_t, uint8_t v) {
              if (beforeSpeakerChange) beforeSpeakerChange();
              port61_ = static_cast<uint8_t>(v & 0x0F);
              SetGate((v & 1) != 0);
            },
            {},
            {}});
}

uint64_t Timer::PeriodEnd(const Channel& c) { return c.loaded + c.count; }

void Timer::TakeSwitch(Channel& c, uint64_t t) {
  if (c.switchAt > t) return;
  // The new count's low half starts here: its count began its high half earlier.
  c.count = c.nextCount;
  c.loaded = c.switchAt - (c.count - c.count / 2);
  c.nextCount = 0;
  c.switchAt = kNever;
}

uint64_t Timer::NextDue() const { return due_; }

void Timer::RunUntilAnyway(uint64_t now) {
  Channel& c = channels_[0];
  while (std::min(nextIrq_, c.switchAt) <= now) {
    if (c.switchAt < nextIrq_) {
      BeforeRateChange(c.switchAt);
      TakeSwitch(c, c.switchAt);
      nextIrq_ = PeriodEnd(c);
      continue;
    }
    pic_.Raise(0);
    if (PeriodicMode(c.mode)) {
      c.loaded = nextIrq_;
      if (c.nextCount != 0) {
        BeforeRateChange(nextIrq_);
        c.count = c.nextCount;
        c.nextCount = 0;
      }
      nextIrq_ = PeriodEnd(c);
    } else {
      nextIrq_ = kNever;  // mode 0: one interrupt at the terminal count
    }
  }
  SyncDue();
}

bool Timer::Output(int channel, uint64_t t) const {
  const Channel& c = channels_[channel];
  return c.switchAt > t ? OutputOf(c, t) : OutputOf(Settled(c, t), t);
}

bool Timer::OutputOf(const Channel& c, uint64_t t) {
  if (!c.running) return c.mode != 0;
  if (!c.gate && c.mode != 0) return true;
  const uint64_t elapsed = Elapsed(c, t);
  switch (c.mode) {
    case 0:
    case 1:
    case 4:
    case 5:
      // Low from the count's start until it runs out (the one-shot the speaker uses).
      return elapsed >= c.count;
    case 2: return elapsed % c.count != c.count - 1;
    default: return elapsed % c.count < (c.count + 1) / 2;
  }
}

bool Timer::Periodic(int channel) const {
  const Channel& c = channels_[channel];
  return c.running && PeriodicMode(c.mode);
}

uint64_t Timer::HighClocksAnyway(int channel, uint64_t from, uint64_t to) const {
  const Channel& c = channels_[channel];
  if (c.switchAt > from && c.switchAt < to) {
    return HighClocksOf(c, from, c.switchAt) + HighClocksOf(Settled(c, c.switchAt), c.switchAt, to);
  }
  return c.switchAt > from ? HighClocksOf(c, from, to) : HighClocksOf(Settled(c, from), from, to);
}

uint64_t Timer::HighClocksOf(const Channel& c, uint64_t from, uint64_t to) {
  if (to <= from) return 0;
  if (!c.running) return c.mode != 0 ? to - from : 0;
  if (!c.gate && c.mode != 0) return to - from;
  if (from < c.loaded) from = c.loaded < to ? c.loaded : to;  // before the count: as it began
  if (OneShot(c.mode)) {
    const uint64_t stop = StopTime(c);
    if (stop == kNever) return ClocksFrom(from, to, c.loaded + c.count);
    // Mode 0 with the gate low or its count held: counting until then, then standing still.
    const uint64_t counted = stop > to ? to : (stop > from ? stop : from);
    const uint64_t stood = to - counted;
    const bool ranOut = stop - c.loaded >= c.count;
    return ClocksFrom(from, counted, c.loaded + c.count) + (ranOut ? stood : 0);
  }
  // Periodic: each count is high for its first `high` clocks (mode 3's square wave) or for
  // all but its last (mode 2's pulse).
  const uint64_t period = c.count;
  const uint64_t high = c.mode == 3 ? (period + 1) / 2 : period - 1;
  auto upTo = [&](uint64_t t) {
    const uint64_t e = t - c.loaded;
    return e / period * high + std::min(e % period, high);
  };
  return upTo(to) - upTo(from);
}

uint16_t Timer::CounterAt(const Channel& live, uint64_t t) {
  if (live.switchAt <= t) return CounterOf(Settled(live, t), t);
  return CounterOf(live, t);
}

uint16_t Timer::CounterOf(const Channel& c, uint64_t t) {
  if (!c.running) return static_cast<uint16_t>(c.count);
  const uint64_t elapsed = Elapsed(c, t);
  if (c.mode == 0 || c.mode == 1 || c.mode == 4 || c.mode == 5) {
    return static_cast<uint16_t>(c.count - elapsed);  // runs on through 0 and wraps
  }
  const uint64_t phase = elapsed % c.count;
  if (c.mode == 3) {
    // Counts down by two through each half of the square wave.
    const uint64_t half = c.count / 2;
    return static_cast<uint16_t>(c.count - 2 * (half == 0 ? 0 : phase % half));
  }
  return static_cast<uint16_t>(c.count - phase);
}

void Timer::WriteControl(uint8_t v) {
  const int select = v >> 6;
  if (select == 3) {
    // Read-back: bit 5 clear latches counts, bit 4 clear latches status.
    for (int ch = 0; ch < 3; ++ch) {
      if ((v & (2 << ch)) == 0) continue;
      Channel& c = channels_[ch];
      if ((v & 0x20) == 0 && !c.latched) {
        c.latched = true;
        c.latch = CounterAt(c, Now());
      }
      if ((v & 0x10) == 0 && !c.statusLatched) {
        c.statusLatched = true;
        c.status =
            static_cast<uint8_t>((Output(ch, Now()) ? 0x80 : 0) | (c.running ? 0 : 0x40) | c.access << 4 | c.mode << 1);
      }
    }
    return;
  }
  Channel& c = channels_[select];
  const uint8_t access = (v >> 4) & 3;
  if (access == 0) {
    if (!c.latched) {
      c.latched = true;
      c.latch = CounterAt(c, Now());
    }
    return;
  }
  if (select == 2 && beforeSpeakerChange) beforeSpeakerChange();
  if (select == 0) BeforeRateChange(Now());
  uint8_t mode = (v >> 1) & 7;
  if (mode > 5) mode &= 3;  // 6 and 7 are 2 and 3
  if (select == 0 && mode != 0 && !Output(0, Now())) {
    Note(notes, NoteKind::kTimerControlRaisesLine,
         [&] { return "mode " + std::to_string(mode) + " control word while channel 0's output is low: not raised"; });
  }
  c.access = access;
  c.mode = mode;
  c.writeHigh = access == 2;
  c.readHigh = access == 2;
  c.running = false;  // a control word stops the channel until its count comes
  c.held = false;
  c.nextCount = 0;
  c.switchAt = kNever;
  c.latched = false;
  if (select == 0) {
    nextIrq_ = kNever;
    Reschedule();
  }
}

void Timer::WriteCount(int channel, uint8_t v) {
  Channel& c = channels_[channel];
  uint16_t value = 0;
  if (c.access == 1) {
    value = v;
  } else if (c.access == 2) {
    value = static_cast<uint16_t>(v << 8);
  } else if (!c.writeHigh) {
    c.written = v;
    c.writeHigh = true;
    if (c.running && c.mode == 0 && !c.held) {
      if (channel == 2 && beforeSpeakerChange) beforeSpeakerChange();
      c.held = true;
      c.heldAt = Now();
      if (channel == 0) {
        nextIrq_ = kNever;
        Reschedule();
      }
    }
    return;
  } else {
    value = static_cast<uint16_t>(c.written | v << 8);
    c.writeHigh = false;
  }
  if (channel == 2 && beforeSpeakerChange) beforeSpeakerChange();
  const uint32_t count = Reload(value);
  if (c.running && PeriodicMode(c.mode)) {
    TakeSwitch(c, Now());
    c.nextCount = count;
    c.switchAt = kNever;
    const uint64_t elapsed = Elapsed(c, Now());
    const uint64_t high = (c.count + 1) / 2;
    if (c.mode == 3 && c.gate && elapsed % c.count < high) {
      c.switchAt = c.loaded + elapsed / c.count * c.count + high;
      if (channel == 0) Reschedule();
    }
    return;
  }
  if (c.running && (c.mode == 1 || c.mode == 5)) {
    c.nextCount = count;  // for the next trigger
    return;
  }
  c.held = false;
  if (channel == 0) BeforeRateChange(Now());
  c.count = count;
  c.loaded = Now();
  if (!c.gate) c.gateFell = c.loaded;
  c.running = true;
  if (channel == 0) {
    nextIrq_ = PeriodEnd(c);
    Reschedule();
  }
}

uint8_t Timer::ReadCount(int channel) {
  Channel& c = channels_[channel];
  if (c.statusLatched) {
    c.statusLatched = false;
    return c.status;
  }
  const uint16_t value = c.latched ? c.latch : CounterAt(c, Now());
  uint8_t byte = 0;
  if (c.access == 1) {
    byte = static_cast<uint8_t>(value);
    c.latched = false;
  } else if (c.access == 2) {
    byte = static_cast<uint8_t>(value >> 8);
    c.latched = false;
  } else if (!c.readHigh) {
    byte = static_cast<uint8_t>(value);
    c.readHigh = true;
  } else {
    byte = static_cast<uint8_t>(value >> 8);
    c.readHigh = false;
    c.latched = false;
  }
  return byte;
}

void Timer::SetGate(bool gate) {
  Channel& c = channels_[2];
  if (gate == c.gate) return;
  if (!gate) {
    c.gateFell = Now();
  } else if (c.running && c.mode == 0) {
    c.loaded += Now() - c.gateFell;  // mode 0 counts on from where it stood
  } else if (c.running) {
    // The others start the count again, with a count written since if there is one.
    if (c.nextCount != 0) c.count = c.nextCount;
    c.nextCount = 0;
    c.switchAt = kNever;
    c.loaded = Now();
  }
  c.gate = gate;
}

}  // namespace pc
