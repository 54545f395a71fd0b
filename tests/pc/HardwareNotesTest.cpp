#include "pc/HardwareNotes.h"

#include <gtest/gtest.h>

namespace {

// Every note is counted; only the first ones are kept in full, so memory stays bounded.
TEST(HardwareNotes, CountsEveryNoteAndKeepsTheFirstInFull) {
  pc::Clock clock;
  pc::HardwareNotes notes(clock);
  EXPECT_EQ(notes.Summary(), "none");
  const size_t n = pc::HardwareNotes::kMaxDetails + 5;
  for (size_t i = 0; i < n; ++i) {
    clock.Advance(10);
    notes.Add(i % 2 == 0 ? pc::NoteKind::kShortDspReset : pc::NoteKind::kOplWriteTooSoon, std::to_string(i));
  }
  EXPECT_EQ(notes.Total(), n);
  EXPECT_EQ(notes.Count(pc::NoteKind::kShortDspReset), (n + 1) / 2);
  EXPECT_EQ(notes.Count(pc::NoteKind::kOplWriteTooSoon), n / 2);
  ASSERT_EQ(notes.Details().size(), pc::HardwareNotes::kMaxDetails);
  EXPECT_EQ(notes.Details().back().detail, std::to_string(pc::HardwareNotes::kMaxDetails - 1));
  EXPECT_EQ(notes.Details().back().time, 10 * pc::HardwareNotes::kMaxDetails);
  EXPECT_EQ(notes.Summary(), "short DSP reset: 503, OPL write too soon: 502");
  // 1193182 clocks are a second.
  EXPECT_EQ(pc::HardwareNotes::Line({1193182, pc::NoteKind::kDspRateTooHigh, "45454 bytes a second"}),
            "1193182 (1.000000 s) DSP rate too high: 45454 bytes a second");
}

// Through a device's Note the text is made for the notes kept in full only, and every note
// is still counted; without notes nothing is made.
TEST(HardwareNotes, ADeviceMakesTheTextOnlyForTheNotesKeptInFull) {
  pc::Clock clock;
  pc::HardwareNotes notes(clock);
  size_t made = 0;
  const auto text = [&made] {
    ++made;
    return std::string("detail");
  };
  const size_t n = pc::HardwareNotes::kMaxDetails + 3;
  for (size_t i = 0; i < n; ++i) pc::Note(&notes, pc::NoteKind::kDspRateTooHigh, text);
  EXPECT_EQ(made, pc::HardwareNotes::kMaxDetails);
  EXPECT_EQ(notes.Count(pc::NoteKind::kDspRateTooHigh), n);
  EXPECT_EQ(notes.Details().front().detail, "detail");
  pc::Note(nullptr, pc::NoteKind::kDspRateTooHigh, text);
  EXPECT_EQ(made, pc::HardwareNotes::kMaxDetails);
}

}  // namespace
