/*
 * Turns characters, key names and script text into make codes with their characters. Named keys
 * come from kSpecial; typing keys come from kTypingRows, where a code is the row's first one plus
 * the column. KeyByName hands single characters to KeyByCharacter, ParseKeyScript builds press and
 * release events on KeyByName, and EndKey goes the other way, from a code to its character.
 */
#include "Keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace host {
namespace {

struct Named {
  std::string_view name;
  KeyInfo key;
};

// Set-1 make codes of the main block; the arrows are those of the numeric pad, which the
// BIOS reports with no character.
constexpr std::array<Named, 19> kSpecial{{
    {"esc", {0x01, 27}}, {"space", {0x39, ' '}}, {"enter", {0x1C, 13}}, {"f1", {0x3B, 0}},    {"f2", {0x3C, 0}},
    {"f3", {0x3D, 0}},   {"f4", {0x3E, 0}},      {"f5", {0x3F, 0}},     {"f6", {0x40, 0}},    {"f7", {0x41, 0}},
    {"f8", {0x42, 0}},   {"f9", {0x43, 0}},      {"f10", {0x44, 0}},    {"f11", {0x57, 0}},   {"f12", {0x58, 0}},
    {"up", {0x48, 0}},   {"down", {0x50, 0}},    {"left", {0x4B, 0}},   {"right", {0x4D, 0}},
}};

// The whole text must be digits that fit 32 bits: "12x", "+5" and "4294967296" all fail.
bool ParseFrame(std::string_view text, uint32_t& frame) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), frame);
  return ec == std::errc() && end == text.data() + text.size();
}

// The main block of a US keyboard, unshifted and shifted, from its first make code on
// each row.
struct KeyRow {
  // Column 1 of the row at 0x1E holds 's' and 'S', so both give 0x1F and differ only in the
  // character.
  uint8_t firstMake;
  std::string_view plain, shifted;
};
constexpr std::array<KeyRow, 4> kTypingRows{{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
}};

}  // namespace

std::optional<KeyInfo> KeyByCharacter(uint8_t c) {
  switch (c) {
    case ' ': return KeyInfo{0x39, ' '};
    case '\r':
    case '\n': return KeyInfo{0x1C, 13};
    case '\t': return KeyInfo{0x0F, 9};
    case 8:
    case 127: return KeyInfo{0x0E, 8};
    case 27: return KeyInfo{0x01, 27};
    default: break;
  }
  for (const KeyRow& row : kTypingRows) {
    for (const std::string_view keys : {row.plain, row.shifted}) {
      if (const size_t i = keys.find(static_cast<char>(c)); i != std::string_view::npos) {
        return KeyInfo{static_cast<uint8_t>(row.firstMake + i), c};
      }
    }
  }
  return std::nullopt;
}

std::optional<KeyInfo> KeyByName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.size() == 1) {
    const auto c = static_cast<unsigned char>(lower[0]);
    // Punctuation is refused here although KeyByCharacter knows it. "A" is 'a' by now, so a name
    // cannot give a shifted character.
    if (std::isalnum(c) == 0) return std::nullopt;
    return KeyByCharacter(c);
  }
  for (const Named& n : kSpecial) {
    if (n.name == lower) return n.key;
  }
  return std::nullopt;
}

std::string ParseKeyScript(std::string_view value, std::vector<KeyEvent>& events) {
  const size_t colon = value.find(':');
  if (colon == std::string_view::npos) return "expected FRAME:KEY";
  uint32_t frame = 0;
  if (!ParseFrame(value.substr(0, colon), frame))
    return "bad frame number '" + std::string(value.substr(0, colon)) + "'";
  std::string_view name = value.substr(colon + 1);
  char mode = 0;
  if (!name.empty() && (name[0] == '+' || name[0] == '-')) {
    mode = name[0];
    name.remove_prefix(1);
  }
  const std::optional<KeyInfo> key = KeyByName(name);
  if (!key) return "unknown key '" + std::string(name) + "'";
  // "10:a" gives a press at frame 10 and a release at 11, "10:+a" just the press, and "10:-a" just
  // a release at 10.
  if (mode != '-') events.push_back({frame, *key, true});
  if (mode != '+') {
    // The release at frame + 1 would wrap to 0, so the press just added is taken back and the
    // events stay as they came.
    if (mode == 0 && frame == UINT32_MAX) {
      events.pop_back();
      return "frame number too large";
    }
    events.push_back({mode == 0 ? frame + 1 : frame, *key, false});
  }
  return {};
}

}  // namespace host

namespace host {

KeyInfo EndKey(uint8_t endKey) {
  if (endKey == 0) return {0x39, ' '};
  for (const Named& n : kSpecial) {
    if (n.key.make == endKey) return n.key;
  }
  for (uint8_t c = 'a'; c <= 'z'; ++c) {
    // Each letter is in kTypingRows, so the result holds a value here.
    if (KeyByCharacter(c)->make == endKey) return {endKey, c};
  }
  // A code that is neither in kSpecial nor a letter's, such as 0x02, is kept with character 0.
  return {endKey, 0};
}

}  // namespace host
