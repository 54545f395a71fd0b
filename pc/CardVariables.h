#pragma once
// The sound cards that the environment's BLASTER, ULTRASND and DAC name, read by the rules
// the music library's detection reads them by, so that the machine builds the card the
// library will look for: an entry counts when its name begins with the variable's
// (BLASTER2 as well), the first entry whose value has the fields decides, and the fields
// are found as the library finds them:
//   BLASTER   A, a port; I, a line; D, a channel; T, the type (optional)   "A220 I5 D1 T4"
//   ULTRASND  a port, a comma and a channel, a comma and the record channel, a comma
//             and the line, then (optional) a comma and the MIDI line      "240,1,1,11,7"
//   DAC       the printer port's number (a port, as read)                   "1"
// A field letter is found anywhere further on, in either case; a number starts at the next
// decimal digit; a port is hexadecimal with the digits 0-9 and A-F; a line is one digit, or
// 10 and more where a second digit follows; a channel is one digit.
#include <cstdint>
#include <string>
#include <vector>

#include "Gf1.h"
#include "SoundBlaster.h"

namespace pc {

enum class CardReading : uint8_t {
  kNoFields,    // the value lacks a field the card needs: detection passes over the entry
  kOutOfRange,  // it has them, but a port, line or channel no card of this PC can have
  kCard,
};

// The result, and for anything but kCard why it names no card, as a person reads it.
struct CardRead {
  CardReading reading = CardReading::kNoFields;
  std::string why;
};

CardRead ReadBlaster(const std::string& value, BlasterSettings& out);
CardRead ReadUltrasnd(const std::string& value, UltrasoundSettings& out);
// `printer` is 1 to 3: one of `printerPorts` (the BIOS table's, 0 for none) that is there.
CardRead ReadDac(const std::string& value, const std::vector<uint16_t>& printerPorts, int& printer);

// One "NAME=value" entry of the environment that counts for a variable.
struct VariableEntry {
  std::string text;   // the whole entry
  std::string value;  // after the first '=' that follows the name
};

// The entries that count for `name`, in order.
std::vector<VariableEntry> EntriesFor(const std::vector<std::string>& environment, const std::string& name);

}  // namespace pc
