#include "Sequencer.h"

#include "Effects.h"
#include "Module.h"

namespace music::inline MUSIC_BUILD {

Channel channels[kChannels];
SequencerState sequencer;
std::atomic<bool> patternHold{false};
std::atomic<SyncCallback> syncCallbacks[16];
std::atomic<TempoRoutine> setTempoRoutine{nullptr};

namespace {

// Octave 0 of PeriodTable; the other octaves are shifts of it. Slots 12..15 cannot come
// from the loader.
constexpr std::array<uint16_t, 16> MakeBasePeriods() {
  std::array<uint16_t, 16> t{};
  for (int k = 0; k < 12; ++k) t[k] = PeriodTable[k];
  return t;
}
constexpr std::array<uint16_t, 16> BasePeriods = MakeBasePeriods();

void ApplyCell(Channel& c, const NoteCell& cell) {
  const uint8_t note = CellNote(cell);
  const uint8_t effect = CellEffect(cell);
  const ChannelHandler rowHandler = EndRowEffect(c, effect);
  c.rowPeriod = c.period;
  if (note) {
    // Tone portamento slides into the note without restarting the sample.
    if (effect != 3) {
      c.position = 0;
      c.fraction = 0;
      c.flags |= kFlagRestart;
    }
    c.notePeriod = c.period = NotePeriod(note);
  }
  const uint8_t s = CellSample(cell);
  if (s) {
    if (s != c.sampleNumber) {
      c.sampleNumber = s;
      c.flags |= kFlagNewSample;
    }
    c.flags |= kFlagVolumeForced | kFlagVolumeChanged;
    const SampleEntry& e = song.samples[s - 1];
    c.length = e.length;
    c.volume = e.volume;
    c.block = e.block;
    c.loopLength = e.loopLength;
  }
  c.handler = rowHandler;
  c.parameter = CellParameter(cell);
}

}  // namespace

uint16_t NotePeriod(uint8_t note) {
  return static_cast<uint16_t>(BasePeriods[note & 15] >> ((note >> 4) & 7));
}

void ResetSong() {
  sequencer.tickCounter = 1;
  sequencer.patternDelay = 0;
  sequencer.currentPattern = song.orderList[0];
  sequencer.channelCount = song.channelCount;
  StorePosition({0, 64});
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

}  // namespace music::inline MUSIC_BUILD
