#include "ConsoleFont.h"

#include <cstdio>
#include <map>

#include "pc/Cp437.h"

namespace consolefont {
namespace {

struct Font {
  size_t glyphsAt = 0, count = 0, bytesPerGlyph = 0;
  std::map<char32_t, size_t> glyphOf;  // from the Unicode table; empty without one
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// PSF 1: 16-bit entries, FFFEh starts a sequence, FFFFh ends a glyph's list.
bool ReadTable1(const std::vector<uint8_t>& b, size_t at, Font& f) {
  size_t glyph = 0;
  bool inSequence = false;
  for (; glyph < f.count; at += 2) {
    if (at + 1 >= b.size()) return false;
    const char32_t u = b[at] | b[at + 1] << 8;
    if (u == 0xFFFF) {
      ++glyph;
      inSequence = false;
    } else if (u == 0xFFFE) {
      inSequence = true;
    } else if (!inSequence) {
      f.glyphOf.emplace(u, glyph);
    }
  }
  return true;
}

// PSF 2: UTF-8, FEh starts a sequence, FFh ends a glyph's list.
bool ReadTable2(const std::vector<uint8_t>& b, size_t at, Font& f) {
  size_t glyph = 0;
  bool inSequence = false;
  while (glyph < f.count) {
    if (at >= b.size()) return false;
    const uint8_t lead = b[at];
    if (lead == 0xFF) {
      ++glyph;
      inSequence = false;
      ++at;
      continue;
    }
    if (lead == 0xFE) {
      inSequence = true;
      ++at;
      continue;
    }
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || at + static_cast<size_t>(extra) >= b.size()) return false;
    char32_t u = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) u = u << 6 | (b[at + static_cast<size_t>(i)] & 0x3F);
    at += static_cast<size_t>(extra) + 1;
    if (!inSequence) f.glyphOf.emplace(u, glyph);
  }
  return true;
}

bool ReadFont(const std::vector<uint8_t>& b, Font& f, std::string& error) {
  bool table = false;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    const uint8_t mode = b[2];
    if (b[3] != kGlyphHeight) {
      error = "the glyphs are " + std::to_string(b[3]) + " rows high, not 16";
      return false;
    }
    f.glyphsAt = 4;
    f.count = (mode & 0x01) ? 512 : 256;
    f.bytesPerGlyph = kGlyphHeight;
    table = (mode & 0x06) != 0;
  } else if (b.size() >= 32 && Le32(b, 0) == 0x864AB572) {
    const uint32_t headerSize = Le32(b, 8), flags = Le32(b, 12), length = Le32(b, 16), charSize = Le32(b, 20);
    const uint32_t height = Le32(b, 24), width = Le32(b, 28);
    if (width != 8 || height != kGlyphHeight || charSize != kGlyphHeight) {
      error = "the glyphs are " + std::to_string(width) + "x" + std::to_string(height) + ", not 8x16";
      return false;
    }
    if (length < 256 || length > 65536) {
      error = "the font has " + std::to_string(length) + " glyphs, fewer than 256 or too many";
      return false;
    }
    f.glyphsAt = headerSize;
    f.count = length;
    f.bytesPerGlyph = charSize;
    table = (flags & 1) != 0;
  } else {
    error = "not a PSF console font";
    return false;
  }
  const size_t tableAt = f.glyphsAt + f.count * f.bytesPerGlyph;
  if (f.glyphsAt > b.size() || tableAt > b.size()) {
    error = "the font is cut short in its glyphs";
    return false;
  }
  if (table && !(b[1] == 0x04 ? ReadTable1(b, tableAt, f) : ReadTable2(b, tableAt, f))) {
    error = "the font is cut short in its Unicode table";
    return false;
  }
  return true;
}

}  // namespace

bool Cp437Glyphs(const std::vector<uint8_t>& psf, Glyphs& out, std::string& error) {
  Font f;
  if (!ReadFont(psf, f, error)) return false;
  for (int c = 0; c < 256; ++c) {
    size_t glyph = static_cast<size_t>(c);
    if (!f.glyphOf.empty()) {
      const char32_t u = pc::Cp437ToUnicode(static_cast<uint8_t>(c));
      const auto it = f.glyphOf.find(u);
      if (it == f.glyphOf.end()) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(u));
        error =
            std::string("the font has no glyph for ") + name + " (code page 437 character " + std::to_string(c) + ")";
        return false;
      }
      glyph = it->second;
    }
    for (int row = 0; row < kGlyphHeight; ++row) {
      out[static_cast<size_t>(c * kGlyphHeight + row)] =
          psf[f.glyphsAt + glyph * f.bytesPerGlyph + static_cast<size_t>(row)];
    }
  }
  // Character 0 is drawn blank whatever the font holds for a space.
  for (int row = 0; row < kGlyphHeight; ++row) out[static_cast<size_t>(row)] = 0;
  return true;
}

}  // namespace consolefont
