#pragma once
// The browser's turns: the run unwinds to the browser for `ms` milliseconds (0: only for
// the tasks waiting), and counts how often it did, so that a frame that already gave the
// browser its turn while it waited need not give another.
#include <cstdint>

namespace host::web {

void GiveTurn(unsigned ms);
uint64_t TurnsGiven();

}  // namespace host::web
