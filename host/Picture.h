#pragma once
// What the monitor shows of mode 13h memory, as 8-bit RGB, and its PNG form.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/Vga.h"

namespace host {

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;

// A 6-bit DAC value on the 8-bit scale: 0 stays 0, 63 becomes 255, the rest rounded to
// the nearest step.
constexpr uint8_t Expand6(uint8_t v) { return static_cast<uint8_t>(((v & 0x3Fu) * 255u + 31u) / 63u); }

// 320x200 pixels, three bytes each (red, green, blue), rows top to bottom.
std::vector<uint8_t> Picture(const uint8_t* graphics, const std::array<pc::DacEntry, 256>& dac);

// The same pixels as 0x00RRGGBB words, the form a window texture takes without converting,
// written into `out` with rows `pitch` words apart (a window's own buffer, say); with
// `aroundCache` past the processor's cache, for a buffer another process reads.
void PictureWords(const uint8_t* graphics, const std::array<pc::DacEntry, 256>& dac, uint32_t* out, size_t pitch,
                  bool aroundCache = false);
void PictureWords(const uint8_t* graphics, const std::array<pc::DacEntry, 256>& dac, std::vector<uint32_t>& out);

// PictureWords for buffers that keep what was painted in them (a window's shared memory,
// its segments taken in turn): of a buffer painted before, only the rows that differ from
// what it was given then are written again, and of those only the runs of 16 pixels that
// differ.
class PicturePainter {
public:
  // `kept`: the buffer at `out` holds what was last painted there.
  void Paint(const uint8_t* graphics, const std::array<pc::DacEntry, 256>& dac, uint32_t* out, size_t pitch,
             bool aroundCache, bool kept);

private:
  struct Held {
    const uint32_t* at = nullptr;  // none
    std::array<uint32_t, 256> colours{};
    std::vector<uint8_t> graphics;
  };
  std::array<Held, 2> held_;
  size_t older_ = 0;  // the one a new buffer takes the place of
};

// PNG bytes of a width x height RGB picture; nothing else goes in the file, so equal
// pictures give equal files. Empty, with `error` set, when encoding fails.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgb, int width, int height, std::string& error);

// Writes the bytes beside `path` first and renames them into place, so that a stopped
// run never leaves a cut-off file under the real name. Returns the reason on failure.
std::string WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace host
