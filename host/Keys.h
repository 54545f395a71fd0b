#pragma once
// Key names of the --key scripts and the events they stand for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct KeyInfo {
  uint8_t make;       // set-1 make code
  uint8_t character;  // what the BIOS puts beside it in the key buffer; 0 for none
};

// esc, space, enter, a..z, 0..9, f1..f12, up, down, left, right (any letter case).
std::optional<KeyInfo> KeyByName(std::string_view name);

struct KeyEvent {
  uint32_t frame;  // shown frame at which it happens; 0 is before the program starts
  KeyInfo key;
  bool pressed;
};

// The key a US keyboard types `c` with (printable ASCII, Enter, Tab, Backspace, Escape),
// the character being what the BIOS puts beside it; nothing for other bytes.
std::optional<KeyInfo> KeyByCharacter(uint8_t c);

// One --key value, FRAME:KEY, FRAME:+KEY (press only) or FRAME:-KEY (release only); a
// plain KEY is pressed at FRAME and released at FRAME + 1. Appends to `events`; on a bad
// value returns the reason and appends nothing.
std::string ParseKeyScript(std::string_view value, std::vector<KeyEvent>& events);

// The key that --frames and closing the window press for a program whose end key is
// `endKey` (0: any key, for which Space stands).
KeyInfo EndKey(uint8_t endKey);

}  // namespace host
