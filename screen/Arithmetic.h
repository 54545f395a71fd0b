#pragma once
// The drawing's whole-number arithmetic done the quick way with the same results: division
// of a 16-bit value by a small whole number with a multiply (the drawing divides once per
// edge or star, and a processor's divide takes many times as long), and rounding without a
// call into the C library.
#include <array>
#include <cstddef>
#include <cstdint>

namespace screen {

inline constexpr int kTabledDivisors = 512;

// 2^32 / d rounded up (2^32 itself for 1). For |n| <= 2^15 and d <= 2^16 the top half of
// |n| times it is |n| / d cut toward zero: the rounding adds less than one d-th.
inline constexpr std::array<uint64_t, kTabledDivisors + 1> kReciprocals = [] {
  std::array<uint64_t, kTabledDivisors + 1> r{};
  r[1] = uint64_t{1} << 32;
  for (size_t d = 2; d <= kTabledDivisors; ++d) r[d] = (uint64_t{1} << 32) / d + 1;
  return r;
}();

// n / d cut toward zero, as C++ divides, for -32768 <= n <= 32767 and d >= 1.
inline int Quotient16(int n, int d) {
  if (d > kTabledDivisors) return n / d;
  const int sign = n >> 31;  // 0 or -1
  const auto magnitude = static_cast<uint64_t>((n ^ sign) - sign);
  const auto quotient = static_cast<int>((magnitude * kReciprocals[d]) >> 32);
  return (quotient ^ sign) - sign;
}

// v to the nearest whole number with halves away from zero, as the run time rounds (and
// lround does), for |v| < 2^62. What the cut toward zero leaves is exact, so a half is
// seen as one.
inline int64_t RoundHalfAway(double v) {
  const auto whole = static_cast<int64_t>(v);
  const double rest = v - static_cast<double>(whole);
  return whole + (rest >= 0.5) - (rest <= -0.5);
}

}  // namespace screen
