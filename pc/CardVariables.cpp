#include "CardVariables.h"

#include <algorithm>

namespace pc {
namespace {

// Past this a port number is out of range however it goes on; reading stops growing it
// there, so no value overflows.
constexpr uint32_t kPortCeiling = 0x100000;

constexpr int kLines = 16;
constexpr int kBlasterChannels = 4;  // the 8-bit DMA channels
constexpr int kUltrasoundChannels = 8;
constexpr uint16_t kBlasterPortSpan = 0xF;
constexpr uint16_t kUltrasoundPortSpan = 0x107;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A position in a value that only moves forward, as detection keeps one.
class Fields {
public:
  explicit Fields(const std::string& value) : v_(value) {}

  // Passes the next `letter` (either case).
  bool Letter(char letter) {
    while (at_ < v_.size() && Upper(v_[at_]) != letter) ++at_;
    if (at_ == v_.size()) return false;
    ++at_;
    return true;
  }
  // A hexadecimal number from the next decimal digit on; the position ends behind it.
  bool Port(uint32_t& port, std::string& written) {
    if (!ToDigit()) return false;
    port = 0;
    written.clear();
    for (; at_ < v_.size() && HexDigit(v_[at_]) >= 0; ++at_) {
      written += v_[at_];
      port = std::min<uint32_t>(port * 16 + static_cast<uint32_t>(HexDigit(v_[at_])), kPortCeiling);
    }
    return true;
  }
  // The next digit, and 10 plus the one after it where that is a digit too.
  bool Line(int& line) {
    if (!ToDigit()) return false;
    line = v_[at_] - '0';
    if (at_ + 1 < v_.size() && IsDigit(v_[at_ + 1])) line = 10 + v_[at_ + 1] - '0';
    return true;
  }
  bool Digit(int& digit) {
    if (!ToDigit()) return false;
    digit = v_[at_] - '0';
    return true;
  }
  // A decimal number of up to two digits from the next digit on.
  bool Number(int& n) {
    if (!ToDigit()) return false;
    n = v_[at_] - '0';
    if (at_ + 1 < v_.size() && IsDigit(v_[at_ + 1])) n = n * 10 + v_[at_ + 1] - '0';
    return true;
  }

private:
  bool ToDigit() {
    while (at_ < v_.size() && !IsDigit(v_[at_])) ++at_;
    return at_ < v_.size();
  }

  const std::string& v_;
  size_t at_ = 0;
};

// What a reading found wrong so far: the first value out of range, told even when a
// field further on is missing, since it is the first fault a person would mend.
class Faults {
public:
  void Check(bool fits, const std::string& why) {
    if (!fits && first_.empty()) first_ = why;
  }
  CardRead Missing(const std::string& what) const {
    return {CardReading::kNoFields, first_.empty() ? "it names no " + what : first_};
  }
  CardRead Result() const {
    return first_.empty() ? CardRead{CardReading::kCard, {}} : CardRead{CardReading::kOutOfRange, first_};
  }

private:
  std::string first_;
};

std::string PortOutOfRange(const std::string& written, uint16_t span) {
  return "its port " + written + "h is beyond the PC's ports (0h to FFFFh, with the " + std::to_string(span) +
         " after it)";
}

std::string LineOutOfRange(int line) {
  return "its interrupt line " + std::to_string(line) + " is not one of the PC's lines 0 to 15";
}

std::string ChannelOutOfRange(int channel, const char* channels) {
  return "its DMA channel " + std::to_string(channel) + " is not one of the " + channels;
}

// The first DSP of each type: T1 a first card, T3 a later mono one, T2, T4 and T5 a Pro,
// T6 and up a 16-bit card.
uint16_t DspVersionOfType(int type) {
  switch (type) {
    case 1: return 0x0105;
    case 2:
    case 4:
    case 5: return 0x0302;
    case 3: return 0x0201;
    default: return type >= 6 ? 0x0405 : 0x0201;
  }
}

}  // namespace

CardRead ReadBlaster(const std::string& value, BlasterSettings& out) {
  Fields f(value);
  Faults faults;
  uint32_t port = 0;
  std::string written;
  int line = 0;
  int channel = 0;
  if (!f.Letter('A') || !f.Port(port, written)) return faults.Missing("port (A and a hexadecimal number)");
  faults.Check(port + kBlasterPortSpan <= 0xFFFF, PortOutOfRange(written, kBlasterPortSpan));
  if (!f.Letter('I') || !f.Line(line)) return faults.Missing("interrupt line after the port (I and a number)");
  faults.Check(line < kLines, LineOutOfRange(line));
  if (!f.Letter('D') || !f.Digit(channel)) return faults.Missing("DMA channel after the line (D and a digit)");
  faults.Check(channel < kBlasterChannels, ChannelOutOfRange(channel, "8-bit channels 0 to 3"));
  int type = 0;
  if (f.Letter('T') && !f.Number(type)) type = 0;
  const CardRead r = faults.Result();
  if (r.reading != CardReading::kCard) return r;
  out.port = static_cast<uint16_t>(port);
  out.irq = static_cast<uint8_t>(line);
  out.dma = static_cast<uint8_t>(channel);
  out.dspVersion = DspVersionOfType(type);
  return r;
}

CardRead ReadUltrasnd(const std::string& value, UltrasoundSettings& out) {
  Fields f(value);
  Faults faults;
  uint32_t port = 0;
  std::string written;
  int channel = 0;
  int record = 0;
  int line = 0;
  if (!f.Port(port, written)) return faults.Missing("port (a hexadecimal number)");
  faults.Check(port != 0 && port + kUltrasoundPortSpan <= 0xFFFF, PortOutOfRange(written, kUltrasoundPortSpan));
  if (!f.Letter(',') || !f.Digit(channel)) return faults.Missing("DMA channel after the port (a comma and a digit)");
  faults.Check(channel < kUltrasoundChannels, ChannelOutOfRange(channel, "PC's channels 0 to 7"));
  if (!f.Letter(',') || !f.Digit(record)) {
    return faults.Missing("record channel after the DMA channel (a comma and a digit)");
  }
  faults.Check(record < kUltrasoundChannels, ChannelOutOfRange(record, "PC's channels 0 to 7"));
  if (!f.Letter(',') || !f.Line(line)) {
    return faults.Missing("interrupt line after the record channel (a comma and a number)");
  }
  faults.Check(line < kLines, LineOutOfRange(line));
  int midi = out.midiIrq;
  if (f.Letter(',') && f.Line(midi)) faults.Check(midi < kLines, LineOutOfRange(midi));
  const CardRead r = faults.Result();
  if (r.reading != CardReading::kCard) return r;
  out.port = static_cast<uint16_t>(port);
  out.dma = static_cast<uint8_t>(channel);
  out.recordDma = static_cast<uint8_t>(record);
  out.irq = static_cast<uint8_t>(line);
  out.midiIrq = static_cast<uint8_t>(midi);
  return r;
}

CardRead ReadDac(const std::string& value, const std::vector<uint16_t>& printerPorts, int& printer) {
  Fields f(value);
  Faults faults;
  uint32_t n = 0;
  std::string written;
  if (!f.Port(n, written)) return faults.Missing("printer port (its number)");
  faults.Check(n >= 1 && n <= printerPorts.size() && printerPorts[n - 1] != 0,
               "printer port " + written + " is not on this PC (it has " + std::to_string(printerPorts.size()) + ")");
  const CardRead r = faults.Result();
  if (r.reading == CardReading::kCard) printer = static_cast<int>(n);
  return r;
}

std::vector<VariableEntry> EntriesFor(const std::vector<std::string>& environment, const std::string& name) {
  std::vector<VariableEntry> entries;
  for (const std::string& e : environment) {
    if (e.compare(0, name.size(), name) != 0) continue;
    const size_t equals = e.find('=', name.size());
    if (equals == std::string::npos) continue;
    entries.push_back({e, e.substr(equals + 1)});
  }
  return entries;
}

}  // namespace pc
