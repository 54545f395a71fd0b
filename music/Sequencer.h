#pragma once
// The row half of a tick: counts ticks, reads rows and picks each channel's row handler.
#include <atomic>
#include <cstdint>

#include "Channel.h"
#include "Song.h"
#include "Variant.h"

namespace music::inline MUSIC_BUILD {

#if MUSIC_OLDER_VARIANT
// The older sequencer counts ticks in 1/256ths, so that a tempo effect can speed rows up
// over ticks of a fixed length, and keeps its row cursor as a cell of the pattern.
struct SequencerState {
  uint16_t position;   // order position being played
  uint16_t rowCursor;  // cell where the next row starts; a whole pattern or more: next position first
  NoteCell* currentPattern;
  uint8_t patternDelay;    // rows still to hold
  int16_t tickCounter;     // high byte whole ticks; a row is due when it falls to 0 or below
  uint16_t tickDecrement;  // taken off each tick: 256, or tempo * 256 / 100 after effect F
  uint8_t channelCount;    // channels that play; StartPlayer sets it from the Song
};

inline constexpr uint16_t kTickWhole = 256;

// Cells of one pattern of the loaded song.
inline uint16_t PatternCells() { return static_cast<uint16_t>(kRowsPerPattern * song.channelCount); }
#else
// The song position that the control layer reads and writes as one value.
struct alignas(4) SongPosition {
  uint16_t nextPosition;  // order position taken at the next pattern change
  uint16_t rowCursor;     // row to read next; 64 or more: next position first, then - 64
};

static_assert(std::atomic<SongPosition>::is_always_lock_free);

struct SequencerState {
  std::atomic<SongPosition> position;
  NoteCell* currentPattern;
  uint8_t patternDelay;  // rows still to hold
  uint8_t tickCounter;   // a row is due when it counts down to 0
  uint8_t channelCount;  // channels that play; the control layer sets it from the Song
  // Speed and tempo are the Song's fields: every load starts them afresh.
};
#endif

extern SequencerState sequencer;

#if !MUSIC_OLDER_VARIANT
// Set by the control layer; read here and by the effects.
using SyncCallback = void (*)();
using TempoRoutine = void (*)(uint8_t bpm);
extern std::atomic<bool> patternHold;
extern std::atomic<SyncCallback> syncCallbacks[16];
// The bound driver's SetTempo; effect 16 calls it when not null.
extern std::atomic<TempoRoutine> setTempoRoutine;
#endif

// Position 0, row 0 on the next tick; every channel silent on the silence block.
void ResetSong();
// Once per tick, before the driver runs the channel handlers and renders.
void SequencerTick();

#if !MUSIC_OLDER_VARIANT
inline SongPosition LoadPosition() { return sequencer.position.load(std::memory_order_relaxed); }
inline void StorePosition(SongPosition p) { sequencer.position.store(p, std::memory_order_relaxed); }

// Period of a note number (octave * 16 + semitone).
uint16_t NotePeriod(uint8_t note);
#endif

}  // namespace music::inline MUSIC_BUILD
