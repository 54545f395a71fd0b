#pragma once
// The host's local time of day, which the virtual PC's clock starts from.
#include <cstdint>

namespace host {

// Milliseconds since local midnight, now.
uint32_t LocalTimeOfDayMs();

}  // namespace host
