#pragma once
// Reading a module file given on the command line: only a readable regular file of a size
// a module can have, so that a folder, a device or a pipe gets an answer instead of a
// read without end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modplay {

// Larger than any module of the family: 31 samples of 128 KiB and 128 patterns of eight
// channels come to about 4.1 MiB.
inline constexpr size_t kMaxModuleBytes = 8u << 20;

// The file's bytes; false with `error` (one line, without the file name) when it is not
// a regular file, is larger than kMaxModuleBytes or cannot be read.
bool ReadModuleFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace modplay
