// What each real driver does that a real card would not have taken, as the devices note
// it: none, or only what the drivers' own code makes inevitable, each named with why.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../common/SyntheticModule.h"
#include "host/Environment.h"
#include "modplay/Legacy.h"
#include "modplay/Render.h"
#include "music/Module.h"
#include "pc/Machine.h"

namespace {

using pc::NoteKind;

// Four channels of steady levels, new notes every sixteen rows.
testmod::Module NotesSong() {
  testmod::Module m(4);
  for (int c = 0; c < 4; ++c) m.samples[c] = testmod::Constant(static_cast<int8_t>(60 - 35 * c));
  for (int row = 0; row < 64; row += 16) {
    for (int c = 0; c < 4; ++c)
      m.Cell(0, row, c, static_cast<uint16_t>(214 + 40 * c + row), static_cast<uint8_t>(c + 1));
  }
  return m;
}

struct Discard : modplay::RenderSink {
  bool Frames(uint64_t, const int16_t*, size_t, std::string&) override { return true; }
};

// The notes of three seconds of the song on a card, through the intros' build or the older one.
std::map<NoteKind, uint64_t> NotesOf(const std::string& card, uint16_t device, bool older) {
  pc::MachineConfig config;
  config.card = card;
  config.environment = host::ApplyCard({}, card);
  config.dos.heapParagraphs = 0;
  pc::Machine machine(config);
  pc::ScopedMachine use(machine);
  std::string error, warning;
  const std::vector<uint8_t> bytes = NotesSong().Bytes();
  modplay::RenderRequest request;
  request.device = device;
  request.seconds = 3;
  Discard sink;
  if (older) {
    EXPECT_TRUE(modplay::legacy::LoadSong(bytes, error, warning)) << error;
    EXPECT_TRUE(modplay::legacy::Render(request, sink, error)) << error;
    modplay::legacy::FreeSong();
  } else {
    EXPECT_TRUE(modplay::LoadSong(bytes, error)) << error;
    EXPECT_TRUE(modplay::Render(request, sink, error)) << error;
    music::FreeModule();
  }
  std::map<NoteKind, uint64_t> notes;
  for (size_t k = 0; k < static_cast<size_t>(NoteKind::kCount); ++k) {
    const auto kind = static_cast<NoteKind>(k);
    if (machine.hardwareNotes.Count(kind) != 0) notes[kind] = machine.hardwareNotes.Count(kind);
  }
  return notes;
}

// A kind of note a driver leaves, how many in three seconds, and why its code leaves them.
struct Expected {
  NoteKind kind;
  uint64_t least, most;
  const char* why;
};

// The player opens the driver's line with a specific end-of-interrupt for it, in case it
// was left in service, before the driver's start and again after it: nothing is.
constexpr Expected kOpenLine{NoteKind::kEndOfInterruptUnneeded, 2, 2,
                             "the line opened twice with its end-of-interrupt"};
// The Sound Blaster handlers end their interrupt with one for the line's controller and
// one for the primary: for a line below 8 the second finds nothing in service. One a
// block (about 250 bytes at 41 kHz), and the openings'.
constexpr Expected kDoubleEoi{NoteKind::kEndOfInterruptUnneeded, 400, 600,
                              "two end-of-interrupts to the primary a block, and the openings'"};
// The mixing rate goes to the DSP as it is, whatever its version: 41666 bytes a second
// is beyond DSP 1.x's and 2.x's normal modes (23 kHz), and, in stereo, the Pro's
// high-speed mode (44.1 kHz). A note a block for the single-cycle drivers, one for an
// auto-initialising one.
constexpr Expected kRatePerBlock{NoteKind::kDspRateTooHigh, 400, 600, "41666 Hz on a DSP that plays 23 kHz"};
constexpr Expected kStereoRate{NoteKind::kDspRateTooHigh, 1, 1, "83333 bytes a second in stereo"};
// The Ultrasound handlers and the older timer drivers call the BIOS's timer handler
// about 18.2 times a second after their own end-of-interrupt (or in automatic
// end-of-interrupt mode): the BIOS's finds nothing in service.
constexpr Expected kBiosEoi{NoteKind::kEndOfInterruptUnneeded, 50, 60, "the BIOS handler's own end-of-interrupt"};
// Stop writes its control word where the count stands; in the low half a chip would
// raise line 0 there.
constexpr Expected kStopControl{NoteKind::kTimerControlRaisesLine, 1, 1, "Stop's control word in the low half"};
// Stop writes an OPL address as soon as the handler it shut out has written its level.
constexpr Expected kAdlibStop{NoteKind::kOplWriteTooSoon, 1, 1, "Stop's write after the handler's"};

TEST(DriverNotes, EachDriverLeavesOnlyWhatItsOwnCodeMakesInevitable) {
  struct Case {
    const char* name;
    const char* card;
    uint16_t device;
    bool older;
    std::vector<Expected> expected;
  };
  const Case cases[] = {
      {"first Sound Blaster", "sb1", 0, false, {kDoubleEoi, kRatePerBlock}},
      {"Sound Blaster 2.01", "sb", 0, false, {kDoubleEoi}},
      {"Sound Blaster Pro", "sbpro", 0, false, {kDoubleEoi, kStereoRate}},
      {"16-bit card", "sb16", 0, false, {kDoubleEoi}},
      {"Ultrasound", "gus", 0, false, {kBiosEoi, kStopControl}},
      {"printer-port DAC", "dac", 0, false, {kOpenLine}},
      {"speaker", "speaker", 0, false, {kOpenLine}},
      {"AdLib", "speaker", 6, false, {kOpenLine, kAdlibStop}},
      {"older Sound Blaster", "sb", 0, true, {kRatePerBlock}},
      {"older Ultrasound", "gus", 0, true, {kBiosEoi, kStopControl}},
      {"older DAC", "dac", 0, true, {kBiosEoi}},
      {"older speaker", "speaker", 0, true, {kBiosEoi}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<NoteKind, uint64_t> notes = NotesOf(c.card, c.device, c.older);
    for (const Expected& e : c.expected) {
      SCOPED_TRACE(e.why);
      EXPECT_GE(notes[e.kind], e.least);
      EXPECT_LE(notes[e.kind], e.most);
      notes.erase(e.kind);
    }
    for (const auto& [kind, count] : notes) ADD_FAILURE() << count << " of " << pc::NoteKindName(kind);
  }
}

}  // namespace
