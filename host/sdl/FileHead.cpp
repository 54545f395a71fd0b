#include "host/FileHead.h"

#include <sys/mman.h>

namespace host {

// A shared mapping of the file's first page: the kernel's page cache holds the same page
// for the mapping and for write(), so readers see each store at once and a killed process
// leaves them in the file.
uint8_t* MapFileHead(int fd, size_t bytes) {
  void* head = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return head == MAP_FAILED ? nullptr : static_cast<uint8_t*>(head);
}

void UnmapFileHead(uint8_t* head, size_t bytes) {
  if (head != nullptr) munmap(head, bytes);
}

}  // namespace host
