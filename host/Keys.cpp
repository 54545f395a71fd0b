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
    {"esc", {0x01, 27}},   {"space", {0x39, ' '}}, {"enter", {0x1C, 13}},
    {"f1", {0x3B, 0}},     {"f2", {0x3C, 0}},      {"f3", {0x3D, 0}},
    {"f4", {0x3E, 0}},     {"f5", {0x3F, 0}},      {"f6", {0x40, 0}},
    {"f7", {0x41, 0}},     {"f8", {0x42, 0}},      {"f9", {0x43, 0}},
    {"f10", {0x44, 0}},    {"f11", {0x57, 0}},     {"f12", {0x58, 0}},
    {"up", {0x48, 0}},     {"down", {0x50, 0}},    {"left", {0x4B, 0}},
    {"right", {0x4D, 0}},
}};

// Letters a..z by their make code.
constexpr std::array<uint8_t, 26> kLetterMake{0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

bool ParseFrame(std::string_view text, uint32_t& frame) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), frame);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<KeyInfo> KeyByName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.size() == 1) {
    const char c = lower[0];
    if (c >= 'a' && c <= 'z') return KeyInfo{kLetterMake[static_cast<size_t>(c - 'a')], static_cast<uint8_t>(c)};
    // 1..9 sit on make codes 02h..0Ah, 0 after them on 0Bh.
    if (c >= '1' && c <= '9') return KeyInfo{static_cast<uint8_t>(c - '1' + 2), static_cast<uint8_t>(c)};
    if (c == '0') return KeyInfo{0x0B, '0'};
    return std::nullopt;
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
  if (!ParseFrame(value.substr(0, colon), frame)) return "bad frame number '" + std::string(value.substr(0, colon)) + "'";
  std::string_view name = value.substr(colon + 1);
  char mode = 0;
  if (!name.empty() && (name[0] == '+' || name[0] == '-')) {
    mode = name[0];
    name.remove_prefix(1);
  }
  const std::optional<KeyInfo> key = KeyByName(name);
  if (!key) return "unknown key '" + std::string(name) + "'";
  if (mode != '-') events.push_back({frame, *key, true});
  if (mode != '+') {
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
  for (size_t i = 0; i < kLetterMake.size(); ++i) {
    if (kLetterMake[i] == endKey) return {endKey, static_cast<uint8_t>('a' + i)};
  }
  return {endKey, 0};
}

}  // namespace host
