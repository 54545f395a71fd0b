#include "Detect.h"

#include <algorithm>
#include <vector>

#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {

#if MUSIC_OLDER_VARIANT
OlderDeviceSettings deviceSettings{};
#else
DeviceSettings deviceSettings{};
#endif

namespace {

// What a matching entry gave; a field the template has no letter for stays 0.
struct Found {
  uint16_t port = 0;
  uint8_t irq = 0;
  uint8_t dma = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only upper-case letters count as hexadecimal digits in a port.
int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The entries of the environment block that the PSP's word at 2Ch names, in order, up to
// the empty one that ends the block (or the end of its segment).
std::vector<std::string> ReadEnvironment() {
  pc::Regs r;
  r.ax = 0x6200;
  pc::Intr(0x21, r);
  const uint8_t* word = pc::Linear(r.bx, 0x2C);
  const auto segment = static_cast<uint16_t>(word[0] | word[1] << 8);
  std::vector<std::string> entries;
  uint32_t offset = 0;
  while (offset <= 0xFFFF) {
    std::string entry;
    while (offset <= 0xFFFF) {
      const char c = static_cast<char>(*pc::Linear(segment, static_cast<uint16_t>(offset++)));
      if (c == '\0') break;
      entry += c;
    }
    if (entry.empty()) break;
    entries.push_back(entry);
  }
  return entries;
}

// The items of a template from `item` on, read against one value. False as soon as a
// step runs into the end of the value, or a "t" digit lies outside its range.
bool MatchValue(const std::array<char, kTemplateBytes>& text, size_t item, const std::string& value, Found& found) {
  size_t at = 0;
  const size_t end = value.size();
  auto toDigit = [&] {
    while (at < end && !IsDigit(value[at])) ++at;
    return at < end;
  };
  for (size_t i = item; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case 'p': {
        if (!toDigit()) return false;
        uint16_t port = 0;
        for (; at < end && HexDigit(value[at]) >= 0; ++at)
          port = static_cast<uint16_t>(port * 16 + HexDigit(value[at]));
        found.port = port;
        break;
      }
      case 'i':
        if (!toDigit()) return false;
        found.irq = static_cast<uint8_t>(value[at] - '0');
        if (at + 1 < end && IsDigit(value[at + 1])) found.irq = static_cast<uint8_t>(10 + value[at + 1] - '0');
        break;
      case 'd':
        if (!toDigit()) return false;
        found.dma = static_cast<uint8_t>(value[at] - '0');
        break;
      case 'x':
        if (!toDigit()) return false;
        break;
      case 't': {
        if (i + 2 >= text.size()) return false;
        const char lo = text[i + 1];
        const char hi = text[i + 2];
        i += 2;
        if (!toDigit()) return false;
        if (value[at] < lo || value[at] > hi) return false;
        break;
      }
      case '!':
      case '$': return true;
      default:
        while (at < end && Upper(value[at]) != c) ++at;
        if (at == end) return false;
        ++at;
        break;
    }
  }
  // The field ended without a "$".
  return false;
}

// "$" first matches without looking; otherwise NAME, "s", "=" and the items, tried on
// each entry in order until one matches.
bool MatchTemplate(const std::array<char, kTemplateBytes>& text, const std::vector<std::string>& environment,
                   Found& found) {
  if (text[0] == '$') return true;
  size_t nameEnd = 0;
  while (nameEnd < text.size() && text[nameEnd] != 's' && text[nameEnd] != '\0') ++nameEnd;
  if (nameEnd + 1 >= text.size() || text[nameEnd] != 's' || text[nameEnd + 1] != '=') return false;
  const std::string name(text.data(), nameEnd);
  for (const std::string& entry : environment) {
    // A longer name that begins with this one counts as well.
    if (entry.compare(0, name.size(), name) != 0) continue;
    const size_t equals = entry.find('=', name.size());
    if (equals == std::string::npos) continue;
    Found candidate;
    if (MatchValue(text, nameEnd + 2, entry.substr(equals + 1), candidate)) {
      found = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

#if MUSIC_OLDER_VARIANT
MusicResult DetectDevice(SoundDevice& device, uint16_t& port, uint8_t& irq, uint8_t& dma) {
  const std::vector<std::string> environment = ReadEnvironment();
  for (int d = std::min<int>(device, kOlderDevices) - 1; d >= 0; --d) {
    Found found;
    if (MatchTemplate(driverTables[d]->envTemplate, environment, found)) {
      device = static_cast<SoundDevice>(d);
      port = found.port;
      irq = found.irq;
      dma = found.dma;
      return Ok();
    }
  }
  return Fail(kErrNoDriver);
}
#else
MusicResult DetectDevice(SoundDevice& device, uint16_t& port, uint8_t& irq, uint8_t& dma) {
  const std::vector<std::string> environment = ReadEnvironment();
  for (int slot = 0; slot < kDriverSlots && !SlotEmpty(slot); ++slot) {
    const DriverTable& table = *driverList[slot];
    if (device != kDeviceDetect && table.device != device) continue;
    Found found;
    if (MatchTemplate(table.envTemplate, environment, found)) {
      device = table.device;
      port = found.port;
      irq = found.irq;
      dma = found.dma;
      return Ok();
    }
    if (device != kDeviceDetect) return Fail(kErrTemplateMismatch);
  }
  return Fail(kErrNoDriver);
}
#endif

std::string FormatHex(uint16_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<size_t>(digits > 0 ? digits : 0), '0');
  for (int i = digits - 1, shift = 0; i >= 0 && shift < 16; --i, shift += 4) {
    text[static_cast<size_t>(i)] = kDigits[(value >> shift) & 15];
  }
  return text;
}

void RecordDeviceSettings(SoundDevice device, uint16_t port, uint8_t irq, uint8_t dma) {
  deviceSettings.deviceName = DeviceName(device);
  deviceSettings.portText = FormatHex(port, 3);
#if MUSIC_OLDER_VARIANT
  deviceSettings.irqText = std::to_string(irq);
  deviceSettings.dmaText = std::to_string(dma);
#else
  deviceSettings.irq = irq;
  deviceSettings.dma = dma;
#endif
  deviceSettings.musicEnabled = device != kDeviceNoSound ? 1 : 0;
}

}  // namespace music::inline MUSIC_BUILD
