#include "Arguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Text.h"
#include "host/Options.h"
#include "host/WavFile.h"

namespace modplay {
namespace {

namespace fs = std::filesystem;

constexpr double kMostSeconds = 86400;

// Digits only: a sign, a fraction or an exponent makes it no whole number.
bool ParseWhole(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// Digits with an optional fraction, as a person writes seconds.
bool ParseDecimal(const std::string& text, double& value) {
  const size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  auto digits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  };
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return false;
  if (dot != std::string::npos && fraction.empty()) return false;
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The same file under another name (a link, "./x", a path through "..") counts too.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  const fs::path ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

}  // namespace

std::string WavLimit() {
  return "4 GiB, " + HoursMinutesSeconds(static_cast<double>(host::WavFile::kMaxFrames) / host::WavFile::kRate) +
         " of 48000 Hz stereo";
}

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  Arguments& a = parsed.arguments;
  std::string& error = parsed.error;
  bool loopsGiven = false;
  bool secondsGiven = false;
  std::string secondsText;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      a.files.insert(a.files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (word.size() < 2 || word[0] != '-') {
      a.files.push_back(word);
      continue;
    }
    auto [name, value, inlineValue] = host::SplitOptionWord(word);

    bool* flag = name == "--help" || name == "-h" ? &a.help
                 : name == "--version"            ? &a.version
                 : name == "--info"               ? &a.info
                 : name == "--json"               ? &a.json
                 : name == "--headless"           ? &a.headless
                 : name == "--legacy"             ? &a.legacy
                                                  : nullptr;
    if (flag != nullptr) {
      if (inlineValue) {
        error = "option " + name + " takes no value";
        return parsed;
      }
      *flag = true;
      continue;
    }
    const char* needs = name == "--wav"       ? "a file name"
                        : name == "--card"    ? "a card name"
                        : name == "--device"  ? "a device number"
                        : name == "--seconds" ? "a number of seconds"
                        : name == "--loops"   ? "a count"
                        : name == "--rate"    ? "a rate in Hz"
                                              : nullptr;
    if (needs == nullptr) {
      error = "unknown option " + name;
      return parsed;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs " + needs;
        return parsed;
      }
      value = args[++i];
      if (std::string why = host::OptionAsValue(name, value); !why.empty()) {
        error = why;
        return parsed;
      }
    }

    long long whole = 0;
    if (name == "--wav") {
      if (value.empty()) {
        error = "--wav needs a file name";
        return parsed;
      }
      a.wavPath = value;
    } else if (name == "--card") {
      a.card = Lower(value);
      if (std::string why = host::CardError(a.card); !why.empty()) {
        error = why;
        return parsed;
      }
    } else if (name == "--device") {
      if (!ParseWhole(value, 0, 7, whole)) {
        error = "--device needs a device number from 0 to 7, not '" + value + "'";
        return parsed;
      }
      a.request.device = static_cast<uint16_t>(whole);
    } else if (name == "--seconds") {
      double seconds = 0;
      if (!ParseDecimal(value, seconds) || seconds <= 0 || seconds > kMostSeconds) {
        error = "--seconds needs a number of seconds above 0 and at most 86400, not '" + value + "'";
        return parsed;
      }
      a.request.seconds = seconds;
      secondsGiven = true;
      secondsText = value;
    } else if (name == "--loops") {
      if (!ParseWhole(value, 1, 1000, whole)) {
        error = "--loops needs a whole number from 1 to 1000, not '" + value + "'";
        return parsed;
      }
      a.request.loops = static_cast<int>(whole);
      loopsGiven = true;
    } else {
      if (!ParseWhole(value, 8000, 48000, whole)) {
        error = "--rate needs a whole number of Hz from 8000 to 48000, not '" + value + "'";
        return parsed;
      }
      // The player mixes in steps of 10 Hz.
      a.request.mixRate10 = static_cast<uint16_t>((whole + 5) / 10);
    }
  }
  if (a.help || a.version) return parsed;
  if (a.files.empty()) {
    error = "no module file given";
    return parsed;
  }
  if (a.json) a.info = true;
  if (a.legacy && a.info) {
    error = "--info describes the module as the player reads it; it does not go with --legacy";
    return parsed;
  }
  if (!loopsGiven && !secondsGiven) a.request.loops = 1;

  if (a.wavPath == host::WavFile::kStandardOutput && a.info) {
    error = "--info writes to standard output, where --wav - sends the sound; give the WAV a file name";
    return parsed;
  }
  if (!a.wavPath.empty() && a.wavPath != host::WavFile::kStandardOutput) {
    for (const std::string& file : a.files) {
      if (SameFile(a.wavPath, file)) {
        error = "--wav " + a.wavPath + " is one of the modules to play; the WAV file needs a name of its own";
        return parsed;
      }
    }
    if (secondsGiven && a.request.seconds * host::WavFile::kRate > static_cast<double>(host::WavFile::kMaxFrames)) {
      error = "--seconds " + secondsText + " (" + HoursMinutesSeconds(a.request.seconds) +
              ") is more than a WAV file can hold: " + WavLimit();
      return parsed;
    }
  }
  return parsed;
}

}  // namespace modplay
