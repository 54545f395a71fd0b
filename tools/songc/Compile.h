// From score text to module bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Score.h"

namespace songc {

// Period of each note number's octave and semitone, octave 0 to 7.
extern const uint16_t kPeriods[96];

// Lays out a parsed score with its synthesised sample data (one vector per sample slot).
std::vector<uint8_t> WriteModule(const Score& score, const std::vector<std::vector<int8_t>>& samples);

// Parses, checks against the limits, synthesises and writes. On failure returns false and
// sets error to "file:line: what is wrong".
bool CompileScore(const std::string& text, const std::string& fileName, const Limits& limits,
                  std::vector<uint8_t>& module, std::string& error);

}  // namespace songc
