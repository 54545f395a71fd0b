// modplay: plays a song module of the four-channel tracker family through the intros'
// music library and a virtual sound card: describes it, writes what the card plays to a
// WAV file, or plays it on the host's audio device with a progress line.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Legacy.h"
#include "Render.h"
#include "host/AudioOut.h"
#include "host/Environment.h"
#include "host/Options.h"
#include "host/Pacer.h"
#include "host/SoundMix.h"
#include "host/SoundOutput.h"
#include "host/WavFile.h"
#include "music/Module.h"
#include "pc/Machine.h"

namespace {

constexpr const char* kUsage =
    "usage: modplay FILE [options]\n"
    "Plays a song module (15 or 31 samples; 4, 6 or 8 channels) through the intros' player,\n"
    "on the virtual PC's sound card, as the intros play their songs.\n"
    "\n"
    "  --info          describe the module: title, layout, channels, positions, patterns,\n"
    "                  every sample, and the length of one pass of the song\n"
    "  --json          with --info: the same as one JSON object\n"
    "  --wav OUT       write the sound as heard to OUT: WAV, 16-bit stereo, 48000 Hz,\n"
    "                  from the moment the card starts playing\n"
    "  --headless      no audio device: with --wav, the file is written as fast as it can be\n"
    "  --card NAME     the sound card: sb1, sb, sbpro, sb16, gus, dac, speaker or none\n"
    "                  (default: the environment's, else a 16-bit card)\n"
    "  --device N      the driver for device N alone, with the settings the environment gives\n"
    "                  it: 1 the PC speaker, 2 the printer-port DAC, 3 the mono Sound\n"
    "                  Blaster, 4 the Ultrasound, 5 the stereo Pro, 6 the AdLib (default 0:\n"
    "                  detect, which never picks the AdLib)\n"
    "  --legacy        play through the older player that intro_b has, polled as intro_b\n"
    "                  polls it; its devices are 1 to 4 (3 its Sound Blaster on DMA\n"
    "                  channel 1), its rate goes in steps of 100 Hz\n"
    "  --seconds S     end after S seconds\n"
    "  --loops N       end after N passes of the song (default 1 when no --seconds); a pass\n"
    "                  ends where the song comes back to a position and row it has played\n"
    "  --rate HZ       mixing rate, 8000 to 48000 (default 41000); the card plays at the\n"
    "                  nearest rate it has\n"
    "  --help          this text\n"
    "\n"
    "Without --headless the song plays on the computer's audio device, at its own pace, with\n"
    "a progress line when standard output is a terminal; Ctrl+C stops it.\n"
    "\n"
    "Exit codes: 0 played; 1 the file cannot be read or loaded, the device does not match\n"
    "or does not start, there is no audio device and no --wav, or the WAV file cannot be\n"
    "written; 2 a bad option.\n";

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "modplay: %s\nTry 'modplay --help'.\n", message.c_str());
  std::exit(2);
}

bool ParseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(value);
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7F) {
      // Module texts are bytes of an old code page; each byte becomes one code point.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string TextOf(const std::string& s) {
  std::string out;
  for (const char ch : s) out += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? '.' : ch;
  return out;
}

void PrintInfo(const modplay::ModuleInfo& info) {
  std::printf("title:      %s\n", TextOf(info.title).c_str());
  std::printf("layout:     %s\n", TextOf(info.layout).c_str());
  std::printf("channels:   %d\n", info.channels);
  std::printf("positions:  %d\n", info.positions);
  std::printf("patterns:   %d\n", info.patterns);
  const int minutes = static_cast<int>(info.passSeconds / 60);
  std::printf("one pass:   %.2f s (%d:%05.2f)\n", info.passSeconds, minutes, info.passSeconds - 60.0 * minutes);
  std::printf("samples:\n");
  std::printf("  no  name                    length  loop start  loop length  volume\n");
  for (const modplay::SampleInfo& s : info.samples) {
    std::printf("  %2d  %-22s  %6u  %10u  %11u  %6d\n", s.number, TextOf(s.name).c_str(), s.length, s.loopStart,
                s.loopLength, s.volume);
  }
}

void PrintJson(const modplay::ModuleInfo& info) {
  std::printf("{\"title\": %s, \"layout\": %s, \"channels\": %d, \"positions\": %d, \"patterns\": %d, \"samples\": [",
              JsonString(info.title).c_str(), JsonString(info.layout).c_str(), info.channels, info.positions,
              info.patterns);
  for (size_t i = 0; i < info.samples.size(); ++i) {
    const modplay::SampleInfo& s = info.samples[i];
    std::printf("%s{\"number\": %d, \"name\": %s, \"length\": %u, \"loop_start\": %u, \"loop_length\": %u, "
                "\"volume\": %d}",
                i == 0 ? "" : ", ", s.number, JsonString(s.name).c_str(), s.length, s.loopStart, s.loopLength,
                s.volume);
  }
  std::printf("], \"pass_seconds\": %.3f}\n", info.passSeconds);
}

// Where the mix goes, live at the wall clock's pace or as fast as it comes, and the
// progress line for a terminal.
class Output : public modplay::RenderSink {
public:
  Output(host::SoundOutput& sound, bool progress) : sound_(sound), progress_(progress) {}

  bool Begin(uint64_t frames, std::string& error) override {
    if (sound_.wav.IsOpen() && frames != UINT64_MAX && frames > host::WavFile::kMaxFrames) {
      error = "cannot write " + sound_.wav.Path() + ": " + std::to_string(frames) +
              " frames is more than a WAV file can hold (" + std::to_string(host::WavFile::kMaxFrames) + ")";
      return false;
    }
    if (sound_.audio) pacer_.Start(0);
    return true;
  }

  bool Frames(uint64_t frame, const int16_t* samples, size_t count, std::string& error) override {
    const bool afresh = sound_.audio && pacer_.Pace(frame);
    if (!sound_.Deliver(samples, count, error)) return false;
    if (afresh) sound_.audio->Resync();
    return true;
  }

  void Progress(int position, int row, uint64_t frames) override {
    if (!progress_ || frames < nextShown_) return;
    nextShown_ = frames + host::SoundMix::kRate / 10;
    const double t = static_cast<double>(frames) / host::SoundMix::kRate;
    const int minutes = static_cast<int>(t / 60);
    std::fprintf(stderr, "\rposition %3d  row %2d  time %d:%04.1f ", position, row, minutes, t - 60.0 * minutes);
    std::fflush(stderr);
    shown_ = true;
  }

  void EndLine() {
    if (shown_) std::fprintf(stderr, "\n");
  }

private:
  host::SoundOutput& sound_;
  host::Pacer pacer_;
  bool progress_;
  uint64_t nextShown_ = 0;
  bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  std::string wavPath;
  std::string card;
  bool info = false;
  bool json = false;
  bool headless = false;
  bool legacy = false;
  modplay::RenderRequest request;
  bool loopsGiven = false;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) UsageError(arg + " needs " + what);
      return argv[++i];
    };
    double number = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--info") {
      info = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--headless") {
      headless = true;
    } else if (arg == "--legacy") {
      legacy = true;
    } else if (arg == "--wav") {
      wavPath = value("a file name");
      if (wavPath.empty()) UsageError("--wav needs a file name");
    } else if (arg == "--card") {
      card = value("a card name");
      if (const std::string why = host::CardError(card); !why.empty()) UsageError(why);
    } else if (arg == "--device") {
      if (!ParseNumber(value("a device number"), number) || number < 0 || number > 7 || number != std::floor(number))
        UsageError("--device needs a device number from 0 to 7");
      request.device = static_cast<uint16_t>(number);
    } else if (arg == "--seconds") {
      if (!ParseNumber(value("a number of seconds"), number) || number < 0 || number > 86400)
        UsageError("--seconds needs a number of seconds from 0 to 86400");
      request.seconds = number;
    } else if (arg == "--loops") {
      if (!ParseNumber(value("a count"), number) || number < 1 || number > 1000 || number != std::floor(number))
        UsageError("--loops needs a whole number from 1 to 1000");
      request.loops = static_cast<int>(number);
      loopsGiven = true;
    } else if (arg == "--rate") {
      if (!ParseNumber(value("a rate in Hz"), number) || number < 8000 || number > 48000)
        UsageError("--rate needs a rate from 8000 to 48000 Hz");
      request.mixRate10 = static_cast<uint16_t>(number / 10);
    } else if (arg.size() > 1 && arg[0] == '-') {
      UsageError("unknown option " + arg);
    } else if (file.empty()) {
      file = arg;
    } else {
      UsageError("more than one module given: " + arg);
    }
  }
  if (file.empty()) UsageError("no module file given");
  if (json && !info) info = true;
  if (legacy && info) UsageError("--info describes the module as the player reads it; it does not go with --legacy");
  if (!loopsGiven && request.seconds < 0) request.loops = 1;

  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "modplay: %s: cannot open the file\n", file.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "modplay: %s: cannot read the file\n", file.c_str());
    return 1;
  }

  // The PC a program sees, with the card it would find; modplay takes nothing from the
  // run time's heap, so DOS leaves all of conventional memory behind its image to the song.
  pc::MachineConfig config;
  config.programName = "MODPLAY";
  config.environment = host::ApplyCard(host::HostEnvironment(), card);
  config.card = card;
  config.dos.heapParagraphs = 0;
  pc::Machine machine(config);
  pc::ScopedMachine use(machine);

  std::string error;
  std::string warning;
  const bool loaded = legacy ? modplay::legacy::LoadSong(bytes, error, warning) : modplay::LoadSong(bytes, error);
  if (!loaded) {
    std::fprintf(stderr, "modplay: %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  // Loaded, but not quite as written (sample data cut short, for instance).
  if (!legacy && music::ModuleWarning()) warning = music::ModuleMessage();
  if (!warning.empty()) std::fprintf(stderr, "modplay: %s: warning: %s\n", file.c_str(), warning.c_str());

  if (info) {
    const modplay::ModuleInfo description = modplay::DescribeSong(bytes);
    if (json) {
      PrintJson(description);
    } else {
      PrintInfo(description);
    }
    std::fflush(stdout);
    if (wavPath.empty()) return 0;
  }

  host::SoundOutput sound;
  if (!wavPath.empty() && !sound.wav.Open(wavPath, error)) {
    std::fprintf(stderr, "modplay: %s\n", error.c_str());
    return 1;
  }
  if (!headless) {
    std::string why;
    sound.audio = host::AudioOut::Open(why);
    if (!sound.audio && !sound.wav.IsOpen()) {
      std::fprintf(stderr, "modplay: no audio device to play on (%s); render to a file with --wav OUT\n", why.c_str());
      return 1;
    }
    if (!sound.audio) std::fprintf(stderr, "modplay: no audio device to play on (%s); writing the WAV file only\n", why.c_str());
  }

  Output output(sound, isatty(STDOUT_FILENO) == 1);
  const bool played = legacy ? modplay::legacy::Render(request, output, error) : modplay::Render(request, output, error);
  output.EndLine();
  if (!played) std::fprintf(stderr, "modplay: %s: %s\n", file.c_str(), error.c_str());
  std::string closing;
  std::string underruns;
  const bool closed = sound.Finish(machine.outputUnderruns, closing, underruns);
  if (!closed) std::fprintf(stderr, "modplay: %s\n", closing.c_str());
  if (!underruns.empty()) std::fprintf(stderr, "modplay: %s\n", underruns.c_str());
  if (legacy) {
    modplay::legacy::FreeSong();
  } else {
    music::FreeModule();
  }
  return played && closed ? 0 : 1;
}
