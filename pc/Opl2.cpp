#include "Opl2.h"

#include <string>

#include "OplSynth.h"
#include "PortBus.h"

namespace pc {
namespace {

__extension__ typedef unsigned __int128 Wide;

// Timer 1 counts in steps of 80 microseconds, timer 2 in steps of 320, up from their preset
// to 256.
constexpr uint64_t kTimerStepMicroseconds[2] = {80, 320};
constexpr uint8_t kTimerControl = 0x04;
constexpr uint8_t kResetFlags = 0x80;
// Bits 1 and 2 of the status always read set on the OPL2 (the OPL3 reads them clear).
constexpr uint8_t kStatusIdle = 0x06;
// The first register of the operators and channels: below it are the test, timer and
// keyboard-split registers, which make no sound.
constexpr uint8_t kFirstSoundRegister = 0x20;
// The waits after an address write (3.3 microseconds) and a data write (23), in clocks.
constexpr uint64_t kAddressWaitClocks = 4, kDataWaitClocks = 28;

}  // namespace

struct Opl2::Chip {
  OplSynth synth{static_cast<uint32_t>(kRate.num / kRate.den)};
};

Opl2::Opl2(const Clock& clock, PortBus& bus) : clock_(clock), bus_(bus), chip_(std::make_unique<Chip>()) {
  bus_.Bind(kAddressPort, kDataPort,
            {[this](uint16_t port) -> uint8_t { return port == kAddressPort ? Status() : 0xFF; },
             [this](uint16_t port, uint8_t v) {
               CheckWait(port == kDataPort);
               if (port == kAddressPort) {
                 address_ = v;
               } else {
                 Write(address_, v);
               }
             },
             {},
             {}});
}

Opl2::~Opl2() { bus_.Unbind(kAddressPort, kDataPort); }

void Opl2::CheckWait(bool data) {
  const uint64_t now = clock_.Now();
  const uint64_t wait = lastWasData_ ? kDataWaitClocks : kAddressWaitClocks;
  if (written_ && now - lastWriteAt_ < wait) {
    Note(notes, NoteKind::kOplWriteTooSoon, [&] {
      return std::string(data ? "data" : "address") + " write " + std::to_string(now - lastWriteAt_) +
             " clocks after " + (lastWasData_ ? "a data" : "an address") + " write";
    });
  }
  written_ = true;
  lastWasData_ = data;
  lastWriteAt_ = now;
}

uint8_t Opl2::Status() {
  const uint64_t now = clock_.Now();
  uint8_t status = kStatusIdle;
  for (int i = 0; i < 2; ++i) {
    Timer& t = timers_[i];
    if (t.running && !t.masked && now >= t.expiry) t.expired = true;
    if (t.expired) status |= static_cast<uint8_t>(0x80 | (i == 0 ? 0x40 : 0x20));
  }
  return status;
}

void Opl2::Start(Timer& t, uint64_t stepMicroseconds) const {
  t.running = true;
  const uint64_t steps = 256u - t.preset;
  t.expiry = clock_.Now() + (steps * stepMicroseconds * kPitHz + 999999) / 1000000;
}

void Opl2::WriteTimerControl(uint8_t value) {
  if (value & kResetFlags) {
    timers_[0].expired = timers_[1].expired = false;
    return;
  }
  for (int i = 0; i < 2; ++i) {
    Timer& t = timers_[i];
    t.masked = (value & (i == 0 ? 0x40 : 0x20)) != 0;
    const bool start = (value & (1 << i)) != 0;
    if (start && !t.running) Start(t, kTimerStepMicroseconds[i]);
    if (!start) t.running = false;
  }
}

void Opl2::Write(uint8_t index, uint8_t value) {
  if (index >= kFirstSoundRegister && !sounding_) {
    sounding_ = true;
    origin_ = clock_.Now();
    samplesDone_ = 0;
    stream.Begin(origin_, kRate, 1);
  }
  RenderUpTo(clock_.Now());
  registers_[index] = value;
  if (index == 0x02) timers_[0].preset = value;
  if (index == 0x03) timers_[1].preset = value;
  if (index == kTimerControl) WriteTimerControl(value);
  chip_->synth.Write(index, value);
}

void Opl2::RenderUpTo(uint64_t now) {
  if (!sounding_ || now <= origin_) return;
  const auto due =
      static_cast<uint64_t>(static_cast<Wide>(now - origin_) * kRate.num / (static_cast<Wide>(kRate.den) * kPitHz));
  for (; samplesDone_ < due; ++samplesDone_) stream.Push(chip_->synth.Generate());
}

}  // namespace pc
