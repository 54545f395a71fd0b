// The page's terminal, where it has one (the player's page): what it shows is standard
// output, and the keys typed on the page come here as a terminal would send them.
#include <emscripten.h>

#include "host/KeyTerminal.h"

namespace host {
namespace {

// clang-format off
EM_JS(int, PageHasTerminal, (), { return Module.introsTerminal ? 1 : 0; });
EM_JS(int, PageTerminalRead, (char* buffer, int size), {
  const queue = Module.introsTerminal ? Module.introsTerminal.typed : [];
  let n = 0;
  while (n < size && queue.length > 0) HEAPU8[buffer + n++] = queue.shift();
  return n;
});
// clang-format on

}  // namespace

bool IsTerminal(int fd) { return (fd == 0 || fd == 1) && PageHasTerminal() != 0; }

int TerminalColumns(int) { return 80; }

KeyTerminal::KeyTerminal(int fd) : fd_(fd) { active_ = fd_ == 0 && PageHasTerminal() != 0; }

KeyTerminal::~KeyTerminal() = default;

// A page is never stopped and continued the way a terminal's process is.
unsigned KeyTerminal::Continues() { return 0; }

std::string KeyTerminal::Read() {
  std::string typed;
  if (!active_) return typed;
  char buffer[64];
  for (int n; (n = PageTerminalRead(buffer, sizeof buffer)) > 0;) typed.append(buffer, static_cast<size_t>(n));
  return typed;
}

}  // namespace host
