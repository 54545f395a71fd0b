#pragma once
// Keys typed in the terminal a program was started from, for a live run: the terminal
// stops echoing and gives each key at once, and is put back as it was at the end (also
// when a signal ends the process).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Keys.h"

namespace host {

class TerminalKeys {
public:
  using KeyHandler = std::function<void(uint8_t make, bool pressed, uint8_t character)>;

  // nullptr when standard input is not a terminal.
  static std::unique_ptr<TerminalKeys> Open();
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // Once a frame: lets go of the keys that the last call pressed, then presses the keys
  // typed since. A terminal tells no releases, so each key is held for one frame.
  void Poll(const KeyHandler& key);

private:
  TerminalKeys() = default;
  std::vector<KeyInfo> held_;
};

// The keys in a run of bytes read from a terminal: characters as KeyByCharacter gives
// them, the arrows' escape sequences as the arrow keys, other sequences dropped, and an
// escape byte that ends the run alone as Escape.
std::vector<KeyInfo> DecodeTerminalBytes(const uint8_t* bytes, size_t count);

}  // namespace host
