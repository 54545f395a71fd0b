#include "Environment.h"

#include <algorithm>
#include <array>
#include <string_view>

extern char** environ;

namespace host {
namespace {

struct CardSetting {
  std::string_view card;
  std::string_view variable;  // empty: none of the three
  std::string_view value;
};

constexpr std::array<CardSetting, 8> kSettings{{
    {"sb1", "BLASTER", "A220 I7 D1 T1"},
    {"sb", "BLASTER", "A220 I7 D1 T3"},
    {"sbpro", "BLASTER", "A220 I7 D1 T4"},
    {"sb16", "BLASTER", "A220 I7 D1 H5 T6"},
    {"gus", "ULTRASND", "240,1,1,11,7"},
    {"dac", "DAC", "1"},
    {"speaker", "", ""},
    {"none", "", ""},
}};

constexpr std::array<std::string_view, 3> kSoundVariables{"BLASTER", "ULTRASND", "DAC"};

std::string_view NameOf(const std::string& entry) {
  const size_t eq = entry.find('=');
  return std::string_view(entry).substr(0, eq == std::string::npos ? entry.size() : eq);
}

}  // namespace

std::vector<std::string> ApplyCard(std::vector<std::string> environment, const std::string& card) {
  const auto setting =
      std::find_if(kSettings.begin(), kSettings.end(), [&](const CardSetting& s) { return s.card == card; });
  if (setting == kSettings.end()) return environment;
  const std::string entry = std::string(setting->variable) + "=" + std::string(setting->value);
  bool placed = setting->variable.empty();
  std::vector<std::string> result;
  for (std::string& e : environment) {
    const std::string_view name = NameOf(e);
    // A longer name counts for the variable it begins with, as detection reads it.
    const bool sound = std::any_of(kSoundVariables.begin(), kSoundVariables.end(),
                                   [&](std::string_view v) { return name.starts_with(v); });
    if (!sound) {
      result.push_back(std::move(e));
    } else if (name == setting->variable && !placed) {
      result.push_back(entry);
      placed = true;
    }
  }
  if (!placed) result.push_back(entry);
  return result;
}

std::vector<std::string> HostEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace host
