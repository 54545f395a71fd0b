#include "Pixels.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Lanes.h"

namespace screen {

namespace {

static_assert(kWidth % kLaneCount == 0);

// Two blocks' masks: 32 bytes of this from 32 - lo on are 0xFF from byte lo on; from
// 63 - hi on, up to byte hi.
constexpr std::array<uint8_t, 6 * kLaneCount> kWindow = [] {
  std::array<uint8_t, 6 * kLaneCount> masks{};
  for (int i = 2 * kLaneCount; i < 4 * kLaneCount; ++i) masks[i] = 0xFF;
  return masks;
}();

// 32 bytes of this from 32 - n on are 0xFF in their first n.
constexpr std::array<uint8_t, 4 * kLaneCount> kLeading = [] {
  std::array<uint8_t, 4 * kLaneCount> masks{};
  for (int i = 0; i < 2 * kLaneCount; ++i) masks[i] = 0xFF;
  return masks;
}();

void AddLanes(uint8_t* at, Lanes add) { StoreLanes(at, LoadLanes(at) + add); }

bool SpanOnScreen(int x1, int x2, int16_t y) {
  return y >= 0 && y < kHeight && x1 >= 0 && x1 < kWidth && x2 >= 0 && x2 < kWidth && x1 <= x2;
}

// A run of at most 32 bytes, as most are (12 on average in intro_a), takes two sixteen-byte
// steps from its first byte, with no branch to guess: the lanes past its end add 0, the
// second step's too when the run ends in the first. The steps do not overlap, so a store is
// never read back in part. Longer runs, and those within 32 bytes of the buffer's end, go
// sixteen bytes a step on the row's own blocks.
[[gnu::always_inline]] inline void AddRun(uint8_t* pixels, int offset, int n, Lanes add) {
  uint8_t* const at = pixels + offset;
  if (n <= 2 * kLaneCount && offset <= kFrameBytes - 2 * kLaneCount) [[likely]] {
    const uint8_t* const mask = kLeading.data() + 2 * kLaneCount - n;
    AddLanes(at, add & LoadLanes(mask));
    AddLanes(at + kLaneCount, add & LoadLanes(mask + kLaneCount));
    return;
  }
  const int x1 = offset % kWidth, x2 = x1 + n - 1;
  uint8_t* const row = at - x1;
  uint8_t* const first = row + (x1 & -kLaneCount);
  uint8_t* const last = row + (x2 & -kLaneCount);
  if (first == last) {
    AddLanes(first, add & LoadLanes(kWindow.data() + 2 * kLaneCount - (x1 & (kLaneCount - 1))) &
                        LoadLanes(kWindow.data() + 4 * kLaneCount - 1 - (x2 & (kLaneCount - 1))));
    return;
  }
  AddLanes(first, add & LoadLanes(kWindow.data() + 2 * kLaneCount - (x1 & (kLaneCount - 1))));
  for (uint8_t* p = first + kLaneCount; p != last; p += kLaneCount) AddLanes(p, add);
  AddLanes(last, add & LoadLanes(kWindow.data() + 4 * kLaneCount - 1 - (x2 & (kLaneCount - 1))));
}

}  // namespace

void AddSpan(int16_t x1, int16_t x2, int16_t y, uint8_t increment, FrameBuffer& buffer) {
  if (SpanOnScreen(x1, x2, y)) AddRun(buffer.pixels, kWidth * y + x1, x2 - x1 + 1, Lanes{} + increment);
}

namespace {

// `run` gets the offset and length of each kept span, in row order; returns their box.
template <typename Run>
[[gnu::always_inline]] inline Box ForEachRun(const int16_t* lefts, const int16_t* rights, int count, int16_t y,
                                             Run run) {
  // Only the rows on the screen; in them a run is kept when 0 <= left <= right < kWidth,
  // which as unsigned values is two tests.
  const int from = std::max(0, -y), to = std::min(count, kHeight - y);
  Box added;
  for (int k = from; k < to; ++k) {
    const auto left = static_cast<unsigned>(lefts[k]), right = static_cast<unsigned>(rights[k]);
    if (left <= right && right < unsigned{kWidth}) {
      run(kWidth * (y + k) + static_cast<int>(left), static_cast<int>(right - left) + 1);
      added.left = std::min(added.left, static_cast<int>(left));
      added.right = std::max(added.right, static_cast<int>(right));
      added.top = std::min(added.top, y + k);
      added.bottom = y + k;
    }
  }
  return added;
}

}  // namespace

Box AddSpans(const int16_t* lefts, const int16_t* rights, int count, int16_t y, uint8_t increment,
             FrameBuffer& buffer) {
  const Lanes add = Lanes{} + increment;
  return ForEachRun(lefts, rights, count, y, [&](int offset, int n) { AddRun(buffer.pixels, offset, n, add); });
}

Box SpanRuns(const int16_t* lefts, const int16_t* rights, int count, int16_t y, std::vector<Run>& runs) {
  return ForEachRun(lefts, rights, count, y, [&](int offset, int n) {
    runs.push_back({static_cast<uint16_t>(offset), static_cast<uint16_t>(n)});
  });
}

BlockSum SumRuns(const std::vector<Run>& runs, uint8_t increment, const Box& box) {
  // The runs go onto zeros, whose blocks in the box are then read off and put back to 0.
  static FrameBuffer zeros{};
  const Lanes add = Lanes{} + increment;
  for (const Run& r : runs) AddRun(zeros.pixels, r.offset, r.length, add);
  BlockSum sum;
  if (box.Empty()) return sum;
  const int first = box.left & -kLaneCount, last = box.right & -kLaneCount;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int at = kWidth * y + first, end = kWidth * y + last; at <= end; at += kLaneCount) {
      uint64_t halves[2];
      std::memcpy(halves, zeros.pixels + at, kLaneCount);
      // A block the runs add 0 to everywhere (none, or sums that wrap round to 0) is left out.
      if ((halves[0] | halves[1]) == 0) continue;
      sum.offsets.push_back(static_cast<uint16_t>(at));
      sum.adds.insert(sum.adds.end(), zeros.pixels + at, zeros.pixels + at + kLaneCount);
      std::memset(zeros.pixels + at, 0, kLaneCount);
    }
  }
  // Kept for long, and many of them: no room beyond what they hold.
  sum.offsets.shrink_to_fit();
  sum.adds.shrink_to_fit();
  return sum;
}

void CoverWith(const FrameBuffer& layer, const Box& box, FrameBuffer& buffer) {
  if (box.Empty()) return;
  const int first = box.left & -kLaneCount, last = box.right & -kLaneCount;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int at = kWidth * y + first, end = kWidth * y + last; at <= end; at += kLaneCount) {
      const Lanes over = LoadLanes(layer.pixels + at);
      const auto keep = reinterpret_cast<Lanes>(over == 0);
      StoreLanes(buffer.pixels + at, (LoadLanes(buffer.pixels + at) & keep) | over);
    }
  }
}

void AddBlocks(const BlockSum& sum, FrameBuffer& buffer) {
  const uint8_t* add = sum.adds.data();
  for (const uint16_t at : sum.offsets) {
    StoreLanes(buffer.pixels + at, LoadLanes(buffer.pixels + at) + LoadLanes(add));
    add += kLaneCount;
  }
}

namespace intro_a {

void PutPixel(int16_t x, int16_t y, uint8_t colour, FrameBuffer& buffer) {
  // Points off the row wrap into the neighbouring row as on the real buffer; only a write
  // outside the buffer itself is held back.
  const int offset = kWidth * y + x;
  if (offset >= 0 && offset < kFrameBytes) buffer.pixels[offset] = colour;
}

void DrawSpan(int16_t x1, int16_t x2, int16_t y, uint8_t colour, FrameBuffer& buffer) {
  if (colour == 0 || y < 0 || y >= kHeight || x1 < 0 || x1 >= kWidth || x2 < 0 || x2 >= kWidth) return;
  if (x2 < x1) return;
  std::memset(buffer.pixels + kWidth * y + x1, colour, static_cast<size_t>(x2 - x1 + 1));
}

void FillRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour, FrameBuffer& buffer) {
  for (int y = y1; y <= y2; ++y) DrawSpan(x1, x2, static_cast<int16_t>(y), colour, buffer);
}

}  // namespace intro_a

namespace intro_b {

void PutPixel(int16_t x, int16_t y, uint8_t colour, FrameBuffer& buffer) {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
  buffer.pixels[kWidth * y + x] = colour;
}

}  // namespace intro_b

namespace intro_c {

void (*pixelPoll)(int pixels) = nullptr;

void PutPixel(int16_t x, int16_t y, uint8_t colour, FrameBuffer& buffer) {
  if (x < 1 || x >= kWidth || y < 1 || y >= kHeight) return;
  if (pixelPoll != nullptr) pixelPoll(1);
  buffer.pixels[kWidth * y + x] = colour;
}

}  // namespace intro_c

}  // namespace screen
