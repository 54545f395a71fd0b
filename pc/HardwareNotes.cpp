#include "HardwareNotes.h"

#include <cstdio>

namespace pc {

const char* NoteKindName(NoteKind kind) {
  switch (kind) {
    case NoteKind::kDspWriteWhileBusy: return "DSP write while busy";
    case NoteKind::kShortDspReset: return "short DSP reset";
    case NoteKind::kDspRateTooHigh: return "DSP rate too high";
    case NoteKind::kDspCommandInHighSpeed: return "DSP command in high-speed mode";
    case NoteKind::kOplWriteTooSoon: return "OPL write too soon";
    case NoteKind::kEndOfInterruptUnneeded: return "end-of-interrupt with nothing in service";
    case NoteKind::kTimerControlRaisesLine: return "timer control word raises line 0";
    case NoteKind::kCount: break;
  }
  return "?";
}

void HardwareNotes::Add(NoteKind kind, std::string detail) {
  ++counts_[static_cast<size_t>(kind)];
  if (details_.size() < kMaxDetails) details_.push_back({clock_.Now(), kind, std::move(detail)});
}

uint64_t HardwareNotes::Total() const {
  uint64_t n = 0;
  for (uint64_t c : counts_) n += c;
  return n;
}

std::string HardwareNotes::Line(const HardwareNote& note) {
  char time[64];
  std::snprintf(time, sizeof time, "%llu (%.6f s)", static_cast<unsigned long long>(note.time),
                static_cast<double>(note.time) / kPitHz);
  return std::string(time) + " " + NoteKindName(note.kind) + ": " + note.detail;
}

std::string HardwareNotes::Summary() const {
  std::string s;
  for (size_t k = 0; k < counts_.size(); ++k) {
    if (counts_[k] == 0) continue;
    if (!s.empty()) s += ", ";
    s += std::string(NoteKindName(static_cast<NoteKind>(k))) + ": " + std::to_string(counts_[k]);
  }
  return s.empty() ? "none" : s;
}

}  // namespace pc
