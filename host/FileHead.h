#pragma once
// The first bytes of an open file as memory that is the file's own, where the platform
// shares a file's pages with its writes: a store there is in the file at once, as a write at
// that place would be, without a call into the system for each change.
#include <cstddef>
#include <cstdint>

namespace host {

// `bytes` from the start of the file `fd` (open for reading and writing, at least that
// long), or null where that cannot be (not a regular file, a platform without shared
// mappings): the caller then writes those bytes itself.
uint8_t* MapFileHead(int fd, size_t bytes);
void UnmapFileHead(uint8_t* head, size_t bytes);

}  // namespace host
