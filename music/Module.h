#pragma once
// Loading a song module into the library's Song, and giving its memory back.
#include <array>
#include <cstddef>
#include <cstdint>

#include "MusicError.h"
#include "Song.h"
#include "Variant.h"

namespace music::inline MUSIC_BUILD {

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

// Octaves 0..7, semitones 0..11 each.
inline constexpr std::array<uint16_t, 96> PeriodTable = {
    6848, 6464, 6096, 5760, 5424, 5120, 4832, 4560, 4304, 4064, 3840, 3624, 3424, 3232, 3048, 2880,
    2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812, 1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140,
    1082, 1016, 960,  906,  856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480,  453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,  226,  214,  202,  190,  180,
    170,  160,  151,  143,  135,  127,  120,  113,  107,  101,  95,   90,   85,   80,   75,   71,
    67,   63,   60,   56,   53,   50,   47,   45,   42,   40,   37,   35,   33,   31,   30,   28};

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

}  // namespace music::inline MUSIC_BUILD
