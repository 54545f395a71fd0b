#include "Options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "VideoFile.h"
#include "pc/Dos.h"

namespace host {
namespace {

// The cards whose devices the virtual PC has, and the ones still to come.
constexpr std::array<std::string_view, 8> kCards{"sb1", "sb", "sbpro", "sb16", "gus", "dac", "speaker", "none"};
constexpr const char* kCardList = "sb1, sb, sbpro, sb16, gus, dac, speaker or none";

bool ParseNumber(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string BadValue(const std::string& option, const std::string& value, const std::string& why) {
  return "bad value '" + value + "' for " + option + ": " + why;
}

}  // namespace

OptionWord SplitOptionWord(const std::string& word) {
  OptionWord w{word, {}, false};
  if (const size_t eq = word.find('='); eq != std::string::npos && word.starts_with("--")) {
    w = {word.substr(0, eq), word.substr(eq + 1), true};
  }
  return w;
}

std::string OptionAsValue(const std::string& option, const std::string& value) {
  if (!value.starts_with("--")) return {};
  return "option " + option + " needs a value, not the option '" + value + "' (write " + option + "=" + value +
         " for a value that begins with --)";
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  Options& o = result.options;
  bool captureEveryGiven = false;
  bool videoScaleGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      o.arguments.insert(o.arguments.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (word.size() < 2 || word[0] != '-') {
      o.arguments.push_back(word);
      continue;
    }
    auto [name, value, inlineValue] = SplitOptionWord(word);

    const bool flag =
        name == "--headless" || name == "--fullscreen" || name == "--help" || name == "--version" || name == "--stats";
    const bool valued = name == "--frames" || name == "--key" || name == "--capture" || name == "--capture-every" ||
                        name == "--card" || name == "--seed" || name == "--scale" || name == "--wav" ||
                        name == "--video" || name == "--video-scale" || name == "--memory" ||
                        name == "--hardware-notes";
    if (!flag && !valued) {
      result.error = "unknown option '" + name + "' (see --help)";
      return result;
    }
    if (flag) {
      if (inlineValue) {
        result.error = "option " + name + " takes no value";
        return result;
      }
      if (name == "--headless") o.headless = true;
      else if (name == "--fullscreen") o.fullscreen = true;
      else if (name == "--help") o.help = true;
      else if (name == "--stats") o.stats = true;
      else o.version = true;
      continue;
    }
    if (!inlineValue) {
      if (i + 1 == args.size()) {
        result.error = "option " + name + " needs a value";
        return result;
      }
      value = args[++i];
      if (std::string why = OptionAsValue(name, value); !why.empty()) {
        result.error = why;
        return result;
      }
    }

    uint32_t n = 0;
    if (name == "--frames") {
      if (!ParseNumber(value, n) || n == 0) {
        result.error = BadValue(name, value, "expected a number of frames from 1");
        return result;
      }
      o.frames = n;
    } else if (name == "--capture-every") {
      if (!ParseNumber(value, n) || n == 0) {
        result.error = BadValue(name, value, "expected a number from 1");
        return result;
      }
      o.captureEvery = n;
      captureEveryGiven = true;
    } else if (name == "--scale") {
      if (!ParseNumber(value, n) || n < 1 || n > 8) {
        result.error = BadValue(name, value, "expected 1 to 8");
        return result;
      }
      o.scale = static_cast<int>(n);
    } else if (name == "--video-scale") {
      if (!ParseNumber(value, n) || n < 1 || n > static_cast<uint32_t>(VideoFile::kMaxScale)) {
        result.error = BadValue(name, value, "expected 1 to " + std::to_string(VideoFile::kMaxScale));
        return result;
      }
      o.videoScale = static_cast<int>(n);
      videoScaleGiven = true;
    } else if (name == "--seed") {
      if (!ParseNumber(value, n)) {
        result.error = BadValue(name, value, "expected a number from 0 to 4294967295");
        return result;
      }
      o.seed = n;
      o.seedGiven = true;
    } else if (name == "--memory") {
      if (!ParseNumber(value, n) || n < pc::kMinMemoryKilobytes || n > pc::kMaxMemoryKilobytes) {
        result.error = BadValue(name, value,
                                "expected " + std::to_string(pc::kMinMemoryKilobytes) + " to " +
                                    std::to_string(pc::kMaxMemoryKilobytes) + " (KB)");
        return result;
      }
      o.memoryKb = n;
    } else if (name == "--capture") {
      if (value.empty()) {
        result.error = "option --capture needs a folder";
        return result;
      }
      o.captureDir = value;
    } else if (name == "--wav") {
      if (value.empty()) {
        result.error = "option --wav needs a file name";
        return result;
      }
      o.wavPath = value;
    } else if (name == "--hardware-notes") {
      if (value.empty()) {
        result.error = "option --hardware-notes needs a file name";
        return result;
      }
      o.hardwareNotesPath = value;
    } else if (name == "--video") {
      if (VideoContainerFor(value) == nullptr) {
        result.error = BadValue(name, value, "the file name must be " + VideoContainerList());
        return result;
      }
      o.videoPath = value;
    } else if (name == "--card") {
      // Card names are names, not spellings: SB16 is sb16.
      std::string card = value;
      std::transform(card.begin(), card.end(), card.begin(), [](unsigned char c) { return std::tolower(c); });
      if (std::string why = CardError(card); !why.empty()) {
        result.error = why;
        return result;
      }
      o.card = card;
    } else {
      if (std::string why = ParseKeyScript(value, o.keys); !why.empty()) {
        result.error = BadValue(name, value, why);
        return result;
      }
    }
  }
  if (captureEveryGiven && o.captureDir.empty()) {
    result.error = "option --capture-every needs --capture";
    return result;
  }
  if (videoScaleGiven && o.videoPath.empty()) {
    result.error = "option --video-scale needs --video";
    return result;
  }
  std::stable_sort(o.keys.begin(), o.keys.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.frame < b.frame; });
  return result;
}

std::string CardError(const std::string& name) {
  if (std::find(kCards.begin(), kCards.end(), name) == kCards.end()) {
    return BadValue("--card", name, std::string("expected ") + kCardList);
  }
  return {};
}

std::string Usage(const std::string& program, const std::string& summary) {
  return "Usage: " + program + " [OPTIONS] [--] [WORDS...]\n" + summary +
         "\n"
         "\n"
         "Words that are not options are handed to the program.\n"
         "\n"
         "Options:\n"
         "  --headless           run without a window; time moves only with the program\n"
         "  --frames N           end after N shown frames by pressing the end key\n"
         "  --key FRAME:KEY      press KEY at FRAME and release it one frame later;\n"
         "                       FRAME:+KEY only presses, FRAME:-KEY only releases.\n"
         "                       Keys: esc space enter a..z 0..9 f1..f12 up down left right\n"
         "  --capture DIR        write shown graphics frames as DIR/frame_NNNNNN.png\n"
         "  --capture-every K    capture every K-th shown frame (default 1)\n"
         "  --wav FILE           write the sound as heard to FILE (WAV, 16-bit stereo,\n"
         "                       48000 Hz); with --headless the only sound made. '-' is\n"
         "                       standard output (the program's text then goes to\n"
         "                       standard error)\n"
         "  --video FILE         record the show with its sound: FILE.mp4 (H.264, AAC) or\n"
         "                       FILE.webm (VP9, Opus); headless as fast as it encodes\n"
         "  --video-scale N      the video's picture, N times 320x240 (1 to 8, default 4)\n"
         "  --card NAME          sound card the program finds: sb1, sb, sbpro, sb16, gus,\n"
         "                       dac (a DAC on the printer port), speaker (no card: the PC\n"
         "                       speaker) or none (the same, not heard); default: the\n"
         "                       environment's, else a 16-bit card\n"
         "  --seed N             seed of the random generator (default: 0 headless, the\n"
         "                       clock's time in a window)\n"
         "  --memory KB          conventional memory of the PC, 98 to 640 (default 640);\n"
         "                       the program's heap gets what DOS and the program leave\n"
         "                       above 98 KB, at most 256 KB\n"
         "  --fullscreen         start in fullscreen (F11 or Alt+Enter toggles it)\n"
         "  --scale N            window size, N times 320x240 (1 to 8, default 3)\n"
         "  --stats              at exit, tell the speed against real time (headless) or\n"
         "                       the processor share of the program's thread (live), and\n"
         "                       how long the first picture took to appear, and how many\n"
         "                       things the drivers did that a real card would not have\n"
         "                       taken, by kind\n"
         "  --hardware-notes FILE  at exit, write each of those to FILE, one a line, with\n"
         "                       its virtual time (the first 1000 in full)\n"
         "  --help               show this help\n"
         "  --version            show the version\n"
         "\n"
         "Exit codes: the program's own; 1 when no display is found or writing the WAV\n"
         "file, the video file or the hardware notes fails; 2 for a bad option, or a WAV\n"
         "file, video file or capture folder that cannot be made or written in, or a video\n"
         "encoder that is missing; 3 when the program still runs 10 seconds after --frames\n"
         "pressed its end key, or hangs: no frame for a minute of virtual time, or no time\n"
         "for it to run.\n";
}

}  // namespace host
