#pragma once
// How the music library reports failure: a flag with a 16-bit code, 0 meaning success.
#include <cstdint>

namespace music {

struct MusicResult {
  bool failed = false;
  uint16_t code = 0;
};

inline constexpr MusicResult Ok() { return {}; }
inline constexpr MusicResult Fail(uint16_t code) { return {true, code}; }

// Codes of the loader. The driver codes 0x103..0x10B live with the driver table.
inline constexpr uint16_t kErrTooManyPatterns = 0x101;  // older variant: more than 64 patterns
inline constexpr uint16_t kErrSampleTooLong = 0x102;
// Beyond the classic set: what a module read from outside can do wrong.
inline constexpr uint16_t kErrNotAModule = 0x10C;      // too short or implausible header
inline constexpr uint16_t kErrStreamPastEnd = 0x10D;   // read or seek beyond the data
inline constexpr uint16_t kErrFileUnreadable = 0x10E;  // the named file cannot be read

}  // namespace music
