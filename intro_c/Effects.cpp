#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

#include "intro_c/Show.h"
#include "screen/Arithmetic.h"
#include "screen/Font.h"
#include "screen/Pixels.h"

namespace intro_c {

std::array<uint8_t, kWobbleEntries> WobbleTable{};
int16_t CurveTime = 0;
int16_t CurveDots = 0;
int16_t WobblePhase = 0;

namespace {

using screen::intro_c::DrawText;
using screen::intro_c::PutPixel;

constexpr uint8_t kModePlain = 0;
constexpr uint8_t kModeShadow = 1;
constexpr uint8_t kModeReversed = 5;
constexpr uint8_t kModeTitle = 16;
constexpr uint16_t kBackdropSpacing = 7;

// Half away from zero, as the run time rounds.
int16_t Round(double v) { return static_cast<int16_t>(screen::RoundHalfAway(v)); }

int16_t Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The sine and cosine of i - 1 for each dot i, which do not move with the time.
struct StillAngles {
  std::array<double, kCurveDots + 1> sin{}, cos{};
};
const StillAngles& Still() {
  static const StillAngles still = [] {
    StillAngles s;
    for (int i = 1; i <= kCurveDots; ++i) {
      s.sin[i] = std::sin(i - 1.0);
      s.cos[i] = std::cos(i - 1.0);
    }
    return s;
  }();
  return still;
}

// The sines and cosines of the moving angles i - t / d, kept for the frames that come back to
// the same angle: frame t + d at dot i + 1 is, most of the time to the last bit, frame t at
// dot i. So the frames of one t mod d share a row, in which a dot's place moves down by one
// every d frames. An entry holds its angle's bits and what the C library gave for it, and is
// used only for exactly that angle.
template <int kDivisor, bool kWithSine>
class AngleRows {
public:
  AngleRows() {
    for (auto& row : rows_) {
      for (Entry& e : row) e.bits = ~uint64_t{0};  // a NaN, never an angle
    }
  }
  struct Values {
    double sin, cos;
  };
  Values Of(int i, int t, double angle) {
    const int k = t >= 0 ? t / kDivisor : -((kDivisor - 1 - t) / kDivisor);
    Entry& e = rows_[t - kDivisor * k][static_cast<unsigned>(i - k) % kPlaces];
    uint64_t bits = 0;
    std::memcpy(&bits, &angle, sizeof bits);  // the web build's library has no std::bit_cast
    if (e.bits != bits) {
      e.bits = bits;
      if constexpr (kWithSine) e.sin = std::sin(angle);
      e.cos = std::cos(angle);
    }
    return {e.sin, e.cos};
  }

private:
  static constexpr unsigned kPlaces = 64;  // more than a frame's dots, so none of them meet
  struct Entry {
    uint64_t bits;
    double cos = 0;
    double sin = 0;
  };
  std::array<std::array<Entry, kPlaces>, kDivisor> rows_;
};

}  // namespace

void BuildWobbleTable() {
  for (int i = 0; i < kWobbleEntries; ++i) {
    const int swing = Round(45.0 * std::sin(3.0 * i * std::numbers::pi / 155.0));
    WobbleTable[i] = static_cast<uint8_t>((swing + 70) / 6);
  }
}

void DrawBackdrop(screen::FrameBuffer& buffer) {
  DrawText(155, 168, "&", kModeShadow, buffer, kBackdropSpacing);
  DrawText(140, 187, "GLOWING PARTICLES", kModeTitle, buffer, kBackdropSpacing);
  for (int16_t r = 84; r <= 110; ++r) screen::AddSpan(0, 319, r, static_cast<uint8_t>(r - 66), buffer);
  for (int16_t r = 111; r <= 137; ++r) screen::AddSpan(0, 319, r, static_cast<uint8_t>(157 - r), buffer);
}

void MarkTextRows(int16_t y, std::string_view text, RowBlocks& blocks) {
  int tallest = 0;
  for (const char c : text) tallest = std::max<int>(tallest, screen::glyphTable[static_cast<uint8_t>(c)].height);
  for (int r = y < 0 ? 0 : y, end = y + tallest; r < end && r < screen::kHeight; ++r) blocks[r] = kWholeRow;
}

void DrawCurves(screen::FrameBuffer& buffer) {
  CurveTime = Wrap16(CurveTime + 1);
  if (++WobblePhase == kWobblePeriod) WobblePhase = 0;
  const double t = CurveTime;
  const int wobble4 = WobbleTable[WobblePhase];
  const int wobble5 = WobbleTable[2 * WobblePhase];
  const StillAngles& still = Still();
  static AngleRows<13, true> by13;
  static AngleRows<23, true> by23;
  static AngleRows<33, false> by33;
  const auto dot = [&buffer](int16_t x, int16_t y, uint8_t colour) {
    if (x >= 1 && x < screen::kWidth && y >= 1 && y < screen::kHeight) DrawnBlocks[y] |= 1u << (x >> 4);
    PutPixel(x, y, colour, buffer);
  };
  // The dots come in one a frame from the start and then stay: counted apart from the
  // time, whose wrap would otherwise hide them for the next 32768 frames.
  for (int i = 1; i <= CurveDots; ++i) {
    // Each angle's sine or cosine once, for every point that uses it.
    const auto [sin13, cos13] = by13.Of(i, CurveTime, i - t / 13);
    const auto [sin23, cos23] = by23.Of(i, CurveTime, i - t / 23);
    const double cos33 = by33.Of(i, CurveTime, i - t / 33).cos;
    const bool tabled = i <= kCurveDots;
    const double sinStill = tabled ? still.sin[i] : std::sin(i - 1.0);
    const double cosStill = tabled ? still.cos[i] : std::cos(i - 1.0);
    const int16_t across13 = Round(40 * sin13 + 160);
    dot(across13, Round(50 * cos33 + 100), 53);
    dot(Wrap16(2 * across13 - 160), Round(50 * cos23 + 100), 45);
    dot(Wrap16(2 * Round(40 * sin23 + 160) - 160), Round(50 * cos13 + 100), 33);
    dot(Wrap16(wobble4 + Round(40 * sinStill + 160) / 5 + 250), Wrap16(Round(4 * cos13 + 100) + 90), 45);
    dot(Wrap16(wobble5 + across13 / 5 + 250), Wrap16(Round(6 * cosStill + 100) + 90), 63);
  }
  if (CurveDots < kCurveDots) ++CurveDots;
}

void DrawScatterLines(screen::FrameBuffer& buffer) {
  const int s = LetterSpread;
  for (int k = 0; k < kPageLines; ++k) {
    const auto& line = textLines.lines[PageStart + k];
    const std::string_view text = line.View();
    const int n = static_cast<int>(text.size());
    const auto y = static_cast<int16_t>(80 + 10 * k);
    MarkTextRows(y, text, DrawnBlocks);
    if (k % 2 == 0) {
      DrawText(Wrap16(140 - 7 * n / 2 + s), y, text, kModePlain, buffer, static_cast<uint16_t>(s));
    } else {
      DrawText(Wrap16(140 - 7 * n / 2 - s), y, text, kModeReversed, buffer, static_cast<uint16_t>(-s - 2));
    }
  }
}

}  // namespace intro_c
