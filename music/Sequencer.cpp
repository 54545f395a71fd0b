#include "Sequencer.h"

#include <algorithm>

#include "Effects.h"
#include "Module.h"

namespace music::inline MUSIC_BUILD {

Channel channels[kChannels];
SequencerState sequencer;
#if !MUSIC_OLDER_VARIANT
std::atomic<bool> patternHold{false};
std::atomic<SyncCallback> syncCallbacks[16];
std::atomic<TempoRoutine> setTempoRoutine{nullptr};
#endif

namespace {

#if MUSIC_OLDER_VARIANT
// A cell of the pattern block, or an empty one past its end: a row that a pattern loop
// left out of step with the rows can reach over the last pattern's end.
NoteCell CellAt(const NoteCell* pattern, uint32_t cell) {
  const NoteCell* end = song.patternBlock + static_cast<uint32_t>(song.patternCount) * PatternCells();
  if (pattern == nullptr || pattern + cell >= end) return NoteCell{{0, 0, 0, 0}};
  return pattern[cell];
}
#else
// Octave 0 of PeriodTable; the other octaves are shifts of it. Slots 12..15 cannot come
// from the loader.
constexpr std::array<uint16_t, 16> MakeBasePeriods() {
  std::array<uint16_t, 16> t{};
  for (int k = 0; k < 12; ++k) t[k] = PeriodTable[k];
  return t;
}
constexpr std::array<uint16_t, 16> BasePeriods = MakeBasePeriods();
#endif

void ApplyCell(Channel& c, const NoteCell& cell) {
  const uint8_t effect = CellEffect(cell);
  const ChannelHandler rowHandler = EndRowEffect(c, effect);
  c.rowPeriod = c.period;
#if MUSIC_OLDER_VARIANT
  // The older cells hold the module's periods, and every note starts its sample again,
  // also under tone portamento.
  const uint16_t period = CellPeriod(cell);
  const bool hasNote = period != 0;
  const bool restart = hasNote;
#else
  const uint8_t note = CellNote(cell);
  const bool hasNote = note != 0;
  const uint16_t period = hasNote ? NotePeriod(note) : 0;
  // Tone portamento slides into the note without restarting the sample.
  const bool restart = hasNote && effect != 3;
#endif
  if (restart) {
    c.position = 0;
    c.fraction = 0;
    c.flags |= kFlagRestart;
  }
  if (hasNote) c.notePeriod = c.period = period;
  const uint8_t s = CellSample(cell);
  if (s) {
    if (s != c.sampleNumber) {
      c.sampleNumber = s;
      c.flags |= kFlagNewSample;
    }
    c.flags |= kFlagVolumeForced | kFlagVolumeChanged;
    // The older cells store eight bits of sample number; one beyond the table plays
    // silence, as every entry behind the module's own samples does.
    const SampleEntry& e = song.samples[s <= kMaxSamples ? s - 1 : kMaxSamples - 1];
    c.length = e.length;
    c.volume = e.volume;
    c.block = e.block;
    c.loopLength = e.loopLength;
  }
  c.handler = rowHandler;
  c.parameter = CellParameter(cell);
}

}  // namespace

#if !MUSIC_OLDER_VARIANT
uint16_t NotePeriod(uint8_t note) { return static_cast<uint16_t>(BasePeriods[note & 15] >> ((note >> 4) & 7)); }
#endif

void ResetSong() {
  sequencer.patternDelay = 0;
  sequencer.currentPattern = song.orderList[0];
  sequencer.channelCount = song.channelCount;
#if MUSIC_OLDER_VARIANT
  // The first tick reads a row; a counter of whole ticks keeps every row after it whole.
  sequencer.tickCounter = 0;
  // The older song starts on row 0 of position 0 itself, not through a pattern change.
  sequencer.position = 0;
  sequencer.rowCursor = 0;
  sequencer.tickDecrement = kTickWhole;
#else
  sequencer.tickCounter = 1;
  StorePosition({0, 64});
#endif
  for (int i = 0; i < kChannels; ++i) {
    Channel& c = channels[i];
    c.length = 32;
    c.volume = 0;
    c.position = 0;
    c.fraction = 0;
    c.block = song.silenceBlock;
    c.loopLength = 32;
    c.period = 0;
    c.rowPeriod = 0;
    c.handler = IdleHandler;
    c.notePeriod = 0;
    c.work = 0;
    c.depth = 0;
    c.speed = 0;
    c.phase = 0;
    c.loopCount = 0;
    c.sampleNumber = 0;
    c.flags = 0;
    c.parameter = 0;
    c.enableMask = i < song.channelCount ? 255 : 0;
    c.loopStart = 0;
    c.vibratoMemory = 0;
    c.tremoloMemory = 0;
    c.portamentoMemory = 0;
    c.volumeSlideMemory = 0;
  }
}

#if MUSIC_OLDER_VARIANT
void SequencerTick() {
  sequencer.tickCounter = static_cast<int16_t>(sequencer.tickCounter - sequencer.tickDecrement);
  if (sequencer.tickCounter > 0) return;
  // What is left of a tick below 0 carries into the next row.
  sequencer.tickCounter = static_cast<int16_t>(song.speed << 8 | (sequencer.tickCounter & 0xFF));
  if (sequencer.patternDelay != 0) {
    --sequencer.patternDelay;
    return;
  }
  const uint16_t patternCells = PatternCells();
  if (sequencer.rowCursor >= patternCells) {
    sequencer.rowCursor = static_cast<uint16_t>(sequencer.rowCursor - patternCells);
    ++sequencer.position;
    if (sequencer.position >= song.endOfSong) sequencer.position = 0;
    sequencer.currentPattern = song.orderList[sequencer.position];
  }
  if (!sequencer.currentPattern) return;  // nothing loaded
  const int playing = std::min<int>(sequencer.channelCount, song.channelCount);
  for (int c = 0; c < playing; ++c) ApplyCell(channels[c], CellAt(sequencer.currentPattern, sequencer.rowCursor + c));
  sequencer.rowCursor = static_cast<uint16_t>(sequencer.rowCursor + song.channelCount);
}
#else
void SequencerTick() {
  if (--sequencer.tickCounter != 0) return;
  sequencer.tickCounter = song.speed;
  if (sequencer.patternDelay != 0) {
    --sequencer.patternDelay;
    return;
  }
  const SongPosition before = LoadPosition();
  SongPosition p = before;
  if (p.rowCursor >= 64) {
    p.rowCursor = static_cast<uint16_t>(p.rowCursor - 64);
    if (p.nextPosition >= song.endOfSong) p.nextPosition = 0;
    sequencer.currentPattern = song.orderList[p.nextPosition];
    if (!patternHold.load(std::memory_order_relaxed)) ++p.nextPosition;
  }
  // Only the loader's channel count fixes the row layout; a larger playing count would
  // read into the next row.
  const int width = song.channelCount;
  if (!sequencer.currentPattern) return;  // nothing loaded
  const int playing = sequencer.channelCount < width ? sequencer.channelCount : width;
  const NoteCell* row = sequencer.currentPattern + (p.rowCursor & 63) * width;
  for (int c = 0; c < playing; ++c) ApplyCell(channels[c], row[c]);
  p.rowCursor = static_cast<uint16_t>(p.rowCursor + 1);
  // A position set by the control layer meanwhile wins over the advance.
  SongPosition expected = before;
  sequencer.position.compare_exchange_strong(expected, p, std::memory_order_relaxed);
}
#endif

}  // namespace music::inline MUSIC_BUILD
