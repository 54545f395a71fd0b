#include "intro_b/Show.h"
#include "screen/Font.h"

namespace intro_b {

int16_t PageStart = 0;
int16_t PageTimer = 0;
int16_t SlideOffset = 0;
std::array<uint8_t, kPageLines> LineStartX{};

namespace {
constexpr int kFirstRow = 35;
constexpr int kRowPitch = 10;
constexpr int kCentre = 160;
constexpr int kCentringWidth = 9;  // per character, one short of the pen's 10
}  // namespace

std::string_view PageLine(int k) {
  const int i = PageStart + k;
  if (i >= textLines.count) return {};
  return textLines.lines[i].View();
}

void SetLineStarts() {
  for (int k = 0; k < kPageLines; ++k) {
    const int n = static_cast<int>(PageLine(k).size());
    LineStartX[k] = static_cast<uint8_t>(kCentre - kCentringWidth * n / 2);
  }
}

void DrawPageLines(screen::FrameBuffer& buffer) {
  for (int k = 0; k < kPageLines; ++k) {
    const int y = kFirstRow + kRowPitch * k;
    const int away = screen::kWidth - SlideOffset;
    const int x = k % 2 == 0 ? LineStartX[k] + away : LineStartX[k] - away;
    screen::intro_b::DrawText(static_cast<int16_t>(x), static_cast<int16_t>(y), PageLine(k), 1, buffer);
  }
}

}  // namespace intro_b
