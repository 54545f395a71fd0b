#pragma once
// Loading a song module into the library's Song, and giving its memory back.
#include <cstddef>
#include <cstdint>

#include "MusicError.h"
#include "Song.h"

namespace music {

// The loader reads only through these routines; each sets `failed` and `code` itself
// and reports failure by returning false.
struct ModuleStream {
  bool (*open)(ModuleStream& stream, const uint8_t* data, size_t size);
  void (*close)(ModuleStream& stream);
  bool (*seek)(ModuleStream& stream, int32_t delta);  // relative to the read position
  bool (*read)(ModuleStream& stream, void* destination, size_t count);
  const uint8_t* data;
  size_t size;
  size_t cursor;
  uint16_t code;
};

// The stream over a module in memory; reads and seeks beyond its size fail.
ModuleStream MemoryStream();

inline constexpr uint16_t kPeriodTableSize = 96;
extern const uint16_t PeriodTable[kPeriodTableSize];

// Note number (octave * 16 + semitone) for a module period; 0 for none.
uint8_t PeriodToNote(uint16_t period);

// Loads the module image [module, module + size) into `song` and resets the sequencer.
MusicResult LoadModule(const uint8_t* module, size_t size);
// Reads the named file and loads it.
MusicResult LoadModuleFile(const char* path);
// Releases every block of the Song once; nothing when nothing is allocated.
void FreeModule();

// Why the last load failed, or what it accepted with a warning (e.g. sample data short
// at the end); empty after a clean load.
const char* ModuleMessage();
bool ModuleWarning();

}  // namespace music
