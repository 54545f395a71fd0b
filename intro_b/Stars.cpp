#include <cmath>

#include "intro_b/Show.h"
#include "pc/Runtime.h"
#include "screen/Arithmetic.h"

namespace intro_b {

std::array<Star, kStarCount> stars{};
std::array<int16_t, kSwayEntries> StarSwayTable{};
Sway sway{};

namespace {
// A little less than 2 pi / 512, carried from entry to entry as the table was made.
constexpr double kSwayStep = 0.0122718359375;
constexpr int kDepths = 512;
}  // namespace

void BuildStarSwayTable() {
  double x = 0;
  for (int16_t& entry : StarSwayTable) {
    entry = static_cast<int16_t>(std::lround(32767.0 * std::sin(x)));
    x += kSwayStep;
  }
}

void InitStars() {
  sway.a1 = sway.a2 = sway.a3 = 0;
  BuildStarSwayTable();
  pc::Randomize();
  for (Star& s : stars) {
    s.x = static_cast<int16_t>(static_cast<int32_t>(pc::Random(65535)) - 32768);
    s.y = static_cast<int16_t>(static_cast<int32_t>(pc::Random(65535)) - 32768);
    s.z = static_cast<int16_t>(pc::Random(kDepths));
  }
}

void MoveStars() {
  sway.a1 = static_cast<int16_t>((sway.a1 + 1) % kSwayPeriod);
  sway.a2 = static_cast<int16_t>((sway.a2 + 1) % kSwayPeriod);
  sway.a3 = static_cast<int16_t>((sway.a3 + 2) % kSwayPeriod);
  sway.offX = StarSwayTable[sway.a1];
  sway.offY = StarSwayTable[sway.a2];
  sway.offZ = static_cast<int16_t>(-4 * sway.a3);
}

void DrawStars(screen::FrameBuffer& buffer) {
  uint8_t* pixels = buffer.pixels;
  // Where a star that does not go is written instead: whether one goes depends on the
  // picture under it, which no branch predicts, so each star writes somewhere.
  uint8_t nowhere = 0;
  for (const Star& s : stars) {
    const int d = ((s.z + sway.offZ) & (kDepths - 1)) + 1;
    // The world wraps at 16 bits, so a star just past the right edge of it comes back in
    // on the left.
    const auto wx = static_cast<int16_t>(s.x + sway.offX);
    const auto wy = static_cast<int16_t>(s.y + sway.offY);
    const auto sx = static_cast<uint16_t>(screen::Quotient16(wx, d) + 160);
    const auto sy = static_cast<uint16_t>(screen::Quotient16(wy, d) + 100);
    if (sx >= screen::kWidth || sy >= screen::kHeight) continue;
    // Depths 1..7 and 512 come out as 191, which the ramp makes black.
    const auto colour = static_cast<uint8_t>(((d >> 3) & 63) + kRampFirst);
    const int p = kRowStart[sy] + sx;
    // A star goes only where the picture is black, and not just left of anything drawn,
    // so it passes behind the logo, the text and the stars already there. The last byte
    // has no right neighbour: its own test stands for that one's.
    const int right = p + 1 < screen::kFrameBytes ? p + 1 : p;
    const bool black = (pixels[p] | pixels[right]) == 0;
    *(black ? pixels + p : &nowhere) = colour;
  }
}

}  // namespace intro_b
