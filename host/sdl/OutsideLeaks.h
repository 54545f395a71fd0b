#pragma once
// The system's graphics, audio and bus libraries keep allocations they never free, some of
// them in libraries they unload again, so a sanitizer build's leak check would fail every
// run with a window on them. Their set-up and tear-down run under this guard; the
// project's own allocations are still checked.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
namespace host {
using OutsideLeaks = __lsan::ScopedDisabler;
}
#else
namespace host {
struct OutsideLeaks {
  OutsideLeaks() {}  // user-provided, so that a guard is not an unused variable
};
}  // namespace host
#endif
