#include "host/FileHead.h"

namespace host {

// The page's file systems copy a mapping in and out rather than share it, so the header is
// written in place each time.
uint8_t* MapFileHead(int, size_t) { return nullptr; }
void UnmapFileHead(uint8_t*, size_t) {}

}  // namespace host
