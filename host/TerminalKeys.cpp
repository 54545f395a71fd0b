#include "TerminalKeys.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace host {
namespace {

constexpr uint8_t kEscape = 27;

// What the terminal was before, for the destructor and for a signal that ends the
// process (a handler can only reach it as a global).
termios savedMode{};
bool modeChanged = false;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreMode() {
  if (modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  modeChanged = false;
}

void RestoreAndRaise(int signal) {
  RestoreMode();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

std::optional<KeyInfo> ArrowKey(uint8_t final) {
  switch (final) {
    case 'A': return KeyByName("up");
    case 'B': return KeyByName("down");
    case 'C': return KeyByName("right");
    case 'D': return KeyByName("left");
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<KeyInfo> DecodeTerminalBytes(const uint8_t* bytes, size_t count) {
  std::vector<KeyInfo> keys;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == kEscape && i + 1 < count && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      // A control sequence: parameters, then one final byte from @ to ~.
      size_t end = i + 2;
      while (end < count && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
      if (end < count) {
        if (const auto arrow = ArrowKey(bytes[end])) keys.push_back(*arrow);
      }
      i = end;
      continue;
    }
    if (const auto key = KeyByCharacter(bytes[i])) keys.push_back(*key);
  }
  return keys;
}

std::unique_ptr<TerminalKeys> TerminalKeys::Open() {
  if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &savedMode) != 0) return nullptr;
  termios raw = savedMode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return nullptr;
  modeChanged = true;
  for (const int s : kEndingSignals) signal(s, RestoreAndRaise);
  return std::unique_ptr<TerminalKeys>(new TerminalKeys());
}

TerminalKeys::~TerminalKeys() {
  RestoreMode();
  for (const int s : kEndingSignals) signal(s, SIG_DFL);
}

void TerminalKeys::Poll(const KeyHandler& key) {
  for (const KeyInfo& k : held_) key(k.make, false, 0);
  held_.clear();
  uint8_t bytes[64];
  const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  if (n <= 0) return;
  held_ = DecodeTerminalBytes(bytes, static_cast<size_t>(n));
  for (const KeyInfo& k : held_) key(k.make, true, k.character);
}

}  // namespace host
