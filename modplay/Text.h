#pragma once
// printf-style formatting into a string, of any length.
#include <cstdio>
#include <string>

namespace modplay {

template <typename... Values>
std::string Printf(const char* format, Values... values) {
  const int n = std::snprintf(nullptr, 0, format, values...);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, values...);
  text.pop_back();
  return text;
}

}  // namespace modplay

namespace modplay {

// h:mm:ss, for lengths of hours.
inline std::string HoursMinutesSeconds(double seconds) {
  const auto whole = static_cast<long long>(seconds);
  return Printf("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
}

}  // namespace modplay
