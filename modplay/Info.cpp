/*
 * Formats one ModuleInfo either as an aligned table for reading or as a single JSON object ending
 * in a newline. Both forms carry the same facts and differ in how they treat text bytes: the table
 * replaces control bytes with dots and leaves high bytes alone, while JSON escapes both and so
 * stays plain ASCII.
 */
#include "Info.h"

#include <cstdio>

#include "Text.h"

namespace modplay {
namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    // Must be unsigned: where char is signed, 0xE4 would be negative and print as ffffffe4 instead
    // of 00e4.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7F) {
      // Module texts are bytes of an old code page; each byte becomes one code point.
      out += Printf("\\u%04x", c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string TextOf(const std::string& s) {
  std::string out;
  // A newline or ESC in a name would break the table or act on the terminal. The length in bytes
  // stays the same.
  for (const char ch : s) out += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? '.' : ch;
  return out;
}

}  // namespace

std::string InfoText(const std::string& file, const ModuleInfo& info) {
  std::string text;
  text += Printf("file:       %s\n", TextOf(file).c_str());
  text += Printf("title:      %s\n", TextOf(info.title).c_str());
  text += Printf("layout:     %s\n", TextOf(info.layout).c_str());
  text += Printf("channels:   %d\n", info.channels);
  text += Printf("positions:  %d\n", info.positions);
  text += Printf("patterns:   %d\n", info.patterns);
  const int minutes = static_cast<int>(info.passSeconds / 60);
  // The bracket repeats the time as minutes and padded seconds: 125.5 gives "125.50 s (2:05.50)".
  text += Printf("one pass:   %.2f s (%d:%05.2f)\n", info.passSeconds, minutes, info.passSeconds - 60.0 * minutes);
  text += "samples:\n";
  text += "  no  name                    length  loop start  loop length  volume\n";
  for (const SampleInfo& s : info.samples) {
    // The field widths match the heading above, so change both together. Names are padded to 22
    // bytes, and longer ones are not cut.
    text += Printf("  %2d  %-22s  %6u  %10u  %11u  %6d\n", s.number, TextOf(s.name).c_str(), s.length, s.loopStart,
                   s.loopLength, s.volume);
  }
  return text;
}

std::string InfoJson(const std::string& file, const ModuleInfo& info) {
  std::string json = Printf(
      "{\"file\": %s, \"title\": %s, \"layout\": %s, \"channels\": %d, \"positions\": %d, "
      "\"patterns\": %d, \"samples\": [",
      JsonString(file).c_str(), JsonString(info.title).c_str(), JsonString(info.layout).c_str(), info.channels,
      info.positions, info.patterns);
  for (size_t i = 0; i < info.samples.size(); ++i) {
    const SampleInfo& s = info.samples[i];
    // The separator goes before each entry but the first, so an empty list gives []. The strings
    // behind c_str() are temporaries that live until this whole statement ends.
    json += Printf(
        "%s{\"number\": %d, \"name\": %s, \"length\": %u, \"loop_start\": %u, \"loop_length\": %u, "
        "\"volume\": %d}",
        i == 0 ? "" : ", ", s.number, JsonString(s.name).c_str(), s.length, s.loopStart, s.loopLength, s.volume);
  }
  return json + Printf("], \"pass_seconds\": %.3f}\n", info.passSeconds);
}

}  // namespace modplay
