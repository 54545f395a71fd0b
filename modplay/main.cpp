// modplay: plays a song module of the four-channel tracker family through the intros'
// music library: describes it, renders it to a WAV file, or plays it on the host's audio
// device with a progress line.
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

#include "Render.h"
#include "host/AudioQueue.h"
#include "music/Module.h"
#include "pc/Machine.h"

namespace {

constexpr const char* kUsage =
    "usage: modplay FILE [options]\n"
    "Plays a song module (15 or 31 samples; 4, 6 or 8 channels) through the intros' player.\n"
    "\n"
    "  --info          describe the module: title, layout, channels, positions, patterns,\n"
    "                  every sample, and the length of one pass of the song\n"
    "  --json          with --info: the same as one JSON object\n"
    "  --wav OUT       render what would be heard to OUT: stereo, unsigned 8-bit samples,\n"
    "                  the bytes the stereo output layout gives\n"
    "  --seconds S     end after S seconds\n"
    "  --loops N       end after N passes of the song (default 1 when no --seconds); a pass\n"
    "                  ends where the song comes back to a position and row it has played\n"
    "  --rate HZ       mixing rate, 8000 to 48000 (default 41000)\n"
    "  --help          this text\n"
    "\n"
    "Without --wav or --info the song plays on the computer's audio device, with a progress\n"
    "line when standard output is a terminal; Ctrl+C stops it.\n";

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

void Put16(std::FILE* f, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

void Put32(std::FILE* f, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

void WriteWavHeader(std::FILE* f, uint32_t rate, uint32_t dataBytes) {
  std::fwrite("RIFF", 1, 4, f);
  Put32(f, 36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  Put32(f, 16);
  Put16(f, 1);  // PCM
  Put16(f, 2);  // stereo
  Put32(f, rate);
  Put32(f, rate * 2);
  Put16(f, 2);
  Put16(f, 8);
  std::fwrite("data", 1, 4, f);
  Put32(f, dataBytes);
}

// Where the rendered frames go, and the progress line for a terminal.
class Output : public modplay::RenderSink {
public:
  // Frames go to the WAV file, or else to the audio device, which sets the pace.
  Output(std::FILE* wav, host::AudioQueue* audio, uint32_t rate, bool progress)
      : wav_(wav), audio_(audio), rate_(rate), progress_(progress) {}

  void Frames(const uint8_t* bytes, size_t count) override {
    if (wav_ != nullptr && std::fwrite(bytes, 2, count, wav_) != count) failed_ = true;
    if (audio_ != nullptr) audio_->Push(bytes, count);
    frames_ += count;
  }

  void Progress(int position, int row, uint64_t frames) override {
    if (!progress_ || frames < nextShown_) return;
    nextShown_ = frames + rate_ / 10;
    const double t = static_cast<double>(frames) / rate_;
    const int minutes = static_cast<int>(t / 60);
    std::fprintf(stderr, "\rposition %3d  row %2d  time %d:%04.1f ", position, row, minutes, t - 60.0 * minutes);
    std::fflush(stderr);
    shown_ = true;
  }

  void EndLine() {
    if (shown_) std::fprintf(stderr, "\n");
  }

  bool failed() const { return failed_; }
  uint64_t frames() const { return frames_; }

private:
  std::FILE* wav_;
  host::AudioQueue* audio_;
  uint32_t rate_;
  bool progress_;
  uint64_t frames_ = 0;
  uint64_t nextShown_ = 0;
  bool shown_ = false;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  std::string wavPath;
  bool info = false;
  bool json = false;
  bool haveWav = false;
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
    } else if (arg == "--wav") {
      wavPath = value("a file name");
      haveWav = true;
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

  pc::MachineConfig config;
  config.programName = "MODPLAY";
  pc::Machine machine(config);
  pc::ScopedMachine use(machine);

  std::string error;
  if (!modplay::LoadSong(bytes, error)) {
    std::fprintf(stderr, "modplay: %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  // Loaded, but not quite as written (sample data cut short, for instance).
  if (music::ModuleWarning()) std::fprintf(stderr, "modplay: %s: warning: %s\n", file.c_str(), music::ModuleMessage());

  if (info) {
    const modplay::ModuleInfo description = modplay::DescribeSong(bytes);
    if (json) {
      PrintJson(description);
    } else {
      PrintInfo(description);
    }
    std::fflush(stdout);
    if (!haveWav) return 0;
  }

  std::FILE* wav = nullptr;
  if (haveWav) {
    wav = std::fopen(wavPath.c_str(), "wb");
    if (wav == nullptr) {
      std::fprintf(stderr, "modplay: %s: cannot create the file\n", wavPath.c_str());
      return 1;
    }
    WriteWavHeader(wav, request.mixRate10 * 10u, 0);
  }
  std::unique_ptr<host::AudioQueue> audio;
  if (!haveWav) {
    audio = host::AudioQueue::Open(request.mixRate10 * 10, error);
    if (!audio) {
      std::fprintf(stderr, "modplay: no audio device to play on (%s); render to a file with --wav OUT\n", error.c_str());
      return 1;
    }
  }
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  Output output(wav, audio.get(), request.mixRate10 * 10u, terminal);
  const bool rendered = modplay::Render(request, output, error);
  if (audio) audio->Drain();
  output.EndLine();
  if (!rendered) {
    std::fprintf(stderr, "modplay: %s: %s\n", file.c_str(), error.c_str());
    if (wav != nullptr) std::fclose(wav);
    return 1;
  }
  if (wav != nullptr) {
    const uint64_t dataBytes = output.frames() * 2;
    bool ok = !output.failed() && dataBytes <= 0xFFFFFFFFull - 36;
    ok = ok && std::fseek(wav, 0, SEEK_SET) == 0;
    if (ok) WriteWavHeader(wav, request.mixRate10 * 10u, static_cast<uint32_t>(dataBytes));
    ok = std::fclose(wav) == 0 && ok;
    if (!ok) {
      std::fprintf(stderr, "modplay: %s: cannot write the file\n", wavPath.c_str());
      return 1;
    }
  }
  return 0;
}
