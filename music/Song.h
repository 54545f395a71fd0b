#pragma once
// The loaded module: sample table, converted patterns and the order list.
#include <cstdint>

#include "Variant.h"

namespace music::inline MUSIC_BUILD {

inline constexpr int kMaxSamples = 128;
inline constexpr int kMaxPositions = 128;
inline constexpr int kRowsPerPattern = 64;
// Bytes behind a sample's playable end that the mixer may read within one tick.
inline constexpr int kLoopTail = kOlderVariant ? 764 : 2708;
inline constexpr uint16_t kLowestPeriod = 28;
inline constexpr uint16_t kHighestPeriod = 6848;

#if MUSIC_OLDER_VARIANT
// A pattern cell as the module stores it: the older loader keeps cells unconverted, and
// the sequencer decodes them as it plays them.
struct NoteCell {
  uint8_t bytes[4];
};

inline uint16_t CellPeriod(const NoteCell& c) { return static_cast<uint16_t>((c.bytes[0] & 0x0F) << 8 | c.bytes[1]); }
inline uint8_t CellSample(const NoteCell& c) { return static_cast<uint8_t>((c.bytes[0] & 0xF0) | c.bytes[2] >> 4); }
inline uint8_t CellEffect(const NoteCell& c) { return c.bytes[2] & 0x0F; }
inline uint8_t CellParameter(const NoteCell& c) { return c.bytes[3]; }
#else
// One converted pattern cell. As a little-endian 32-bit value: note bits 0-6, sample
// number bits 7-12, effect bits 19-23, parameter bits 24-31.
struct NoteCell {
  uint8_t bytes[4];
};

inline uint8_t CellNote(const NoteCell& c) { return c.bytes[0] & 0x7F; }
inline uint8_t CellSample(const NoteCell& c) {
  return static_cast<uint8_t>((c.bytes[0] >> 7) | ((c.bytes[1] & 0x1F) << 1));
}
inline uint8_t CellEffect(const NoteCell& c) { return static_cast<uint8_t>(c.bytes[2] >> 3); }
inline uint8_t CellParameter(const NoteCell& c) { return c.bytes[3]; }
inline NoteCell MakeCell(uint8_t note, uint8_t sample, uint8_t effect, uint8_t parameter) {
  return NoteCell{{static_cast<uint8_t>((note & 0x7F) | (sample & 1) << 7), static_cast<uint8_t>((sample >> 1) & 0x1F),
                   static_cast<uint8_t>((effect & 0x1F) << 3), parameter}};
}
#endif

struct SampleEntry {
  uint16_t length;      // playable bytes; includes the 32-byte silent tail of an unlooped sample
  uint8_t volume;       // 0..63; 0..64 in the older build
  uint8_t* block;       // first sample byte, in DOS memory; nullptr = not allocated
  uint16_t loopLength;  // the loop is the last loopLength bytes before length; never 0
};

struct Song {
  char title[21];
  uint8_t channelCount;                // 4, 6 or 8
  SampleEntry samples[kMaxSamples];    // entry i is sample number i + 1
  NoteCell* patternBlock;              // pattern p starts at p * channelCount * 64 cells
  NoteCell* orderList[kMaxPositions];  // first cell of the pattern of each position
  uint8_t songLength;
  uint8_t endOfSong;
  uint8_t speed;  // ticks per row
  uint8_t tempo;  // beats per minute
  // Kept for callers that describe the song; playback needs neither.
  uint8_t sampleCount;  // 15 or 31, the module's layout
  uint16_t patternCount;
  uint8_t* silenceBlock;  // shared by every empty sample
};

// The one Song of the library.
extern Song song;
// On from a successful LoadModule until FreeModule.
extern bool songLoaded;
// The code of the last load that failed, for StartPlayer to hand on; 0 after a good load.
extern uint16_t lastLoadCode;

}  // namespace music::inline MUSIC_BUILD
