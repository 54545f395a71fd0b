#include "TerminalKeys.h"

#include <unistd.h>

#include <string>

namespace host {
namespace {

constexpr uint8_t kEscape = 27;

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
  auto terminal = std::make_unique<KeyTerminal>(STDIN_FILENO);
  if (!terminal->Active()) return nullptr;
  return std::unique_ptr<TerminalKeys>(new TerminalKeys(std::move(terminal)));
}

TerminalKeys::~TerminalKeys() = default;

void TerminalKeys::Poll(const KeyHandler& key) {
  for (const KeyInfo& k : held_) key(k.make, false, 0);
  held_.clear();
  const std::string typed = terminal_->Read();
  if (typed.empty()) return;
  held_ = DecodeTerminalBytes(reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
  for (const KeyInfo& k : held_) key(k.make, true, k.character);
}

}  // namespace host
