#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Clock.h"

namespace pc {

// What a driver did that a real card would not have taken as our devices take it: the chip's
// answer would have been undefined (a byte lost, a rate it cannot play), or different in a
// way we keep as it was because a driver depends on it. The devices go on as before; the
// note is there for the tests and for --stats and --hardware-notes.
enum class NoteKind : uint8_t {
  kDspWriteWhileBusy,       // a DSP byte with no status poll so soon after the previous one
  kShortDspReset,           // the reset port high for less than 3 microseconds
  kDspRateTooHigh,          // a transfer at a byte rate beyond the DSP version's
  kDspCommandInHighSpeed,   // a DSP byte in high-speed mode, ignored until a reset
  kOplWriteTooSoon,         // an OPL2 write before the chip's wait after the previous one
  kEndOfInterruptUnneeded,  // an end-of-interrupt with nothing (or not that line) in service
  kTimerControlRaisesLine,  // a control word that would raise channel 0's output at once
  kCount
};

const char* NoteKindName(NoteKind kind);

struct HardwareNote {
  uint64_t time = 0;  // virtual time, PIT clocks
  NoteKind kind{};
  std::string detail;
};

// Counts every note and keeps the first kMaxDetails of them in full, so a driver that
// repeats a fault all through a long run costs a fixed amount of memory.
class HardwareNotes {
public:
  static constexpr size_t kMaxDetails = 1000;

  explicit HardwareNotes(const Clock& clock) : clock_(clock) {}

  void Add(NoteKind kind, std::string detail);
  // Whether the next note is still kept in full (else it is only counted).
  bool KeepsDetails() const { return details_.size() < kMaxDetails; }
  uint64_t Count(NoteKind kind) const { return counts_[static_cast<size_t>(kind)]; }
  uint64_t Total() const;
  const std::vector<HardwareNote>& Details() const { return details_; }

  // One line a note: time in clocks and seconds, kind, detail.
  static std::string Line(const HardwareNote& note);
  // The counts by kind, "kind: n" joined by ", "; "none" when there are none.
  std::string Summary() const;

private:
  const Clock& clock_;
  std::array<uint64_t, static_cast<size_t>(NoteKind::kCount)> counts_{};
  std::vector<HardwareNote> details_;
};

// For a device whose notes are optional (a device made in a test without a machine).
// `detail()` makes the note's text, only while the notes keep it: a driver that repeats a
// fault all through a run then pays for its count alone.
template <class MakeDetail>
void Note(HardwareNotes* notes, NoteKind kind, MakeDetail&& detail) {
  if (notes != nullptr) notes->Add(kind, notes->KeepsDetails() ? std::string(detail()) : std::string());
}

}  // namespace pc
