#include "Picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "AroundCache.h"

namespace host {

std::vector<uint8_t> Picture(const uint8_t* graphics, const std::array<pc::DacEntry, 256>& dac) {
  std::array<std::array<uint8_t, 3>, 256> rgb{};
  for (size_t i = 0; i < dac.size(); ++i) rgb[i] = {Expand6(dac[i].red), Expand6(dac[i].green), Expand6(dac[i].blue)};
  std::vector<uint8_t> out(static_cast<size_t>(kPictureWidth) * kPictureHeight * 3);
  for (size_t p = 0; p < static_cast<size_t>(kPictureWidth) * kPictureHeight; ++p) {
    const auto& c = rgb[graphics[p]];
    out[3 * p] = c[0];
    out[3 * p + 1] = c[1];
    out[3 * p + 2] = c[2];
  }
  return out;
}

namespace {

std::array<uint32_t, 256> Colours(const std::array<pc::DacEntry, 256>& dac) {
  std::array<uint32_t, 256> words{};
  for (size_t i = 0; i < dac.size(); ++i) {
    words[i] = static_cast<uint32_t>(Expand6(dac[i].red)) << 16 | static_cast<uint32_t>(Expand6(dac[i].green)) << 8 |
               Expand6(dac[i].blue);
  }
  return words;
}

// `count` pixels, a multiple of four; `streamed`: around the cache, `out` fitting such
// stores.
void PaintPixels(const uint8_t* graphics, const std::array<uint32_t, 256>& colours, uint32_t* out, bool streamed,
                 int count) {
  if (streamed) {
    for (int x = 0; x < count; x += 4) {
      StoreFourAroundCache(out + x, colours[graphics[x]], colours[graphics[x + 1]], colours[graphics[x + 2]],
                           colours[graphics[x + 3]]);
    }
  } else {
    for (int x = 0; x < count; ++x) out[x] = colours[graphics[x]];
  }
}

void PaintRow(const uint8_t* graphics, const std::array<uint32_t, 256>& colours, uint32_t* out, bool streamed) {
  static_assert(kPictureWidth % 4 == 0);
  PaintPixels(graphics, colours, out, streamed, kPictureWidth);
}

// Of a row that changed, the runs that did: 16 pixels, 64 bytes of the window's buffer (a
// line of the processor's cache where its rows start on one). Most changed rows change in
// a few places only.
constexpr int kRun = 16;
static_assert(kPictureWidth % kRun == 0);

bool RunDiffers(const uint8_t* a, const uint8_t* b) {
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) != 0;
}

}  // namespace

void PictureWords(const uint8_t* graphics, const std::array<pc::DacEntry, 256>& dac, uint32_t* out, size_t pitch,
                  bool aroundCache) {
  const std::array<uint32_t, 256> colours = Colours(dac);
  const bool streamed = aroundCache && AroundCacheFits(out, pitch);
  for (int y = 0; y < kPictureHeight; ++y, graphics += kPictureWidth, out += pitch) {
    PaintRow(graphics, colours, out, streamed);
  }
  if (streamed) EndStoresAroundCache();
}

void PictureWords(const uint8_t* graphics, const std::array<pc::DacEntry, 256>& dac, std::vector<uint32_t>& out) {
  out.resize(static_cast<size_t>(kPictureWidth) * kPictureHeight);
  PictureWords(graphics, dac, out.data(), kPictureWidth);
}

void PicturePainter::Paint(const uint8_t* graphics, const std::array<pc::DacEntry, 256>& dac, uint32_t* out,
                           size_t pitch, bool aroundCache, bool kept) {
  Held* held = held_[0].at == out ? &held_[0] : held_[1].at == out ? &held_[1] : nullptr;
  if (held == nullptr) {
    held = &held_[older_];
    held->at = nullptr;
  }
  older_ = held == &held_[0] ? 1 : 0;
  const std::array<uint32_t, 256> colours = Colours(dac);
  // A new palette changes rows whose bytes did not.
  const bool rowsTell = kept && held->at == out && held->colours == colours;
  held->at = out;
  held->colours = colours;
  held->graphics.resize(static_cast<size_t>(kPictureWidth) * kPictureHeight);
  const bool streamed = aroundCache && AroundCacheFits(out, pitch);
  uint8_t* last = held->graphics.data();
  for (int y = 0; y < kPictureHeight; ++y, graphics += kPictureWidth, last += kPictureWidth, out += pitch) {
    if (!rowsTell) {
      PaintRow(graphics, colours, out, streamed);
    } else {
      if (std::memcmp(last, graphics, kPictureWidth) == 0) continue;
      for (int x = 0; x < kPictureWidth; x += kRun) {
        if (RunDiffers(last + x, graphics + x)) PaintPixels(graphics + x, colours, out + x, streamed, kRun);
      }
    }
    std::memcpy(last, graphics, kPictureWidth);
  }
  if (streamed) EndStoresAroundCache();
}

std::string WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return std::strerror(errno);
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int saved = errno;
  if (std::fclose(f) != 0 || !written) {
    std::remove(temporary.c_str());
    return std::strerror(written ? errno : saved);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(temporary.c_str());
    return why;
  }
  return {};
}

}  // namespace host
