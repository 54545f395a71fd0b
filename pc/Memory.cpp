#include "Memory.h"

#include <functional>

namespace pc {

int64_t Memory::PhysicalOf(const void* p) const {
  const auto* b = static_cast<const uint8_t*>(p);
  if (!Contains(b, 1)) return -1;
  return b - bytes_.data();
}

bool Memory::Contains(const void* p, size_t bytes) const {
  const auto* b = static_cast<const uint8_t*>(p);
  const std::less_equal<const uint8_t*> le;
  return le(bytes_.data(), b) && le(b + bytes, bytes_.data() + bytes_.size());
}

}  // namespace pc
