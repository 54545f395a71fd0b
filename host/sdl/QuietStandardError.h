#pragma once
// The sound libraries under SDL write their own complaints to standard error while they
// look for a device; SDL's error string says what matters, so they are kept quiet for the
// length of one scope.
#include <fcntl.h>
#include <unistd.h>

namespace host {

class QuietStandardError {
public:
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
  int saved_;
};

}  // namespace host
