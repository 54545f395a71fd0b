#pragma once
#include <string>
#include <utility>

namespace artconv {

// What went wrong in a source; line counts from 1, 0 when the fault has no line.
struct Error {
  int line = 0;
  std::string message;
};

inline bool Fail(Error& error, int line, std::string message) {
  error.line = line;
  error.message = std::move(message);
  return false;
}

}  // namespace artconv
