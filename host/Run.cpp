#include "Run.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "AudioOut.h"
#include "Environment.h"
#include "Options.h"
#include "Picture.h"
#include "SoundMix.h"
#include "TerminalKeys.h"
#include "TextScreen.h"
#include "WavFile.h"
#include "Window.h"
#include "pc/Machine.h"

extern char** environ;

namespace host {
namespace {

using WallClock = std::chrono::steady_clock;

// How long a program may go on after its end key was pressed for it: ten seconds of
// refreshes.
constexpr uint64_t kEndGraceFrames = 10 * pc::kRefreshHz;
constexpr int kStillRunningCode = 3;
// Further behind the wall clock than this, pacing starts afresh instead of rushing to
// catch up (after the window was dragged, say).
constexpr auto kMaxLag = std::chrono::milliseconds(100);
// A program that spent a long stretch of virtual time without looking at the retrace
// (a device's busy-wait, say) is not made to sit out all of it again in wall time.
constexpr auto kMaxAhead = std::chrono::milliseconds(250);
// At the end, how long the sound still queued may take to play out.
constexpr int kDrainLimitMs = 250;

std::string Times(uint64_t n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

// Processor time of the calling thread, in seconds.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string Fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Everything one Run keeps for the machine's hooks.
struct Session {
  const Program& program;
  const Options& options;
  const Console& console;
  pc::Machine* machine = nullptr;
  std::unique_ptr<Window> window;
  std::unique_ptr<TerminalKeys> terminal;  // live runs started from a terminal
  // The sound as heard goes to the WAV file and the audio device, when there are any; the
  // mix exists only then.
  WavFile wav;
  std::unique_ptr<AudioOut> audio;
  std::unique_ptr<SoundMix> mix;
  bool soundFinished = false;
  uint64_t shown = 0;  // shown frames so far
  size_t nextKey = 0;
  bool endPressed = false;
  uint64_t endPressedAt = 0;
  WallClock::time_point paceBase;
  uint64_t paceFrame = 0;
  // For --stats: where the run started, and the thread's time spent drawing the window,
  // which is the graphics driver's rather than the program's.
  WallClock::time_point startWall;
  double startThread = 0;
  double windowThread = 0;
  std::vector<uint32_t> picture;  // kept, so that a frame does not allocate

  Session(const Program& p, const Options& o, const Console& c) : program(p), options(o), console(c) {}

  void Say(const std::string& message) const { console.err(std::string(program.name) + ": " + message + "\n"); }

  [[noreturn]] void Halt(int code, const std::string& message) {
    Say(message);
    FinishSound();
    window.reset();
    terminal.reset();
    std::fflush(stdout);
    std::exit(code);
  }

  // Once the host has pressed the end key it stays the last key event: the program looks
  // at the keyboard at its own moments, and a later event (the Alt of Alt+F4 let go)
  // would hide the end key from it for good.
  void Key(uint8_t make, bool pressed, uint8_t character) {
    if (!endPressed) machine->keyboard.HostKey(make, pressed, character);
  }

  void DeliverKeys() {
    while (nextKey < options.keys.size() && options.keys[nextKey].frame <= shown) {
      const KeyEvent& k = options.keys[nextKey++];
      Key(k.key.make, k.pressed, k.pressed ? k.key.character : 0);
    }
  }

  bool ScriptedPressToCome() const {
    return std::any_of(options.keys.begin() + static_cast<std::ptrdiff_t>(nextKey), options.keys.end(),
                       [](const KeyEvent& k) { return k.pressed; });
  }

  // Held down, as a user would until the show is gone.
  void PressEndKey() {
    const KeyInfo k = EndKey(program.endKey);
    machine->keyboard.HostKey(k.make, true, k.character);
    if (!endPressed) {
      endPressed = true;
      endPressedAt = shown;
    }
  }

  void Capture() {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(shown));
    const std::string path = (std::filesystem::path(options.captureDir) / name).string();
    std::string error;
    const std::vector<uint8_t> png = EncodePng(Picture(machine->vga.Graphics(), machine->vga.Dac()),
                                               kPictureWidth, kPictureHeight, error);
    if (png.empty()) Halt(1, "cannot encode " + path + ": " + error);
    if (std::string why = WriteFileWhole(path, png); !why.empty()) Halt(1, "cannot write " + path + ": " + why);
  }

  // Hands the mixed frames on; a WAV file that cannot be written ends the show.
  void Deliver(const std::vector<int16_t>& frames) {
    if (wav.IsOpen()) {
      std::string error;
      if (!wav.Write(frames.data(), frames.size() / 2, error)) Halt(1, error);
    }
    if (audio) audio->Push(frames.data(), frames.size() / 2);
  }

  // Once a frame. The devices render up to now whether or not anyone listens, so that a
  // run goes the same with and without sound.
  void Sound() {
    machine->RenderSound();
    if (mix) {
      Deliver(mix->Mix(machine->clock.Now()));
    } else {
      for (pc::SoundSource* s : machine->soundSources) s->stream.Take();
    }
  }

  // At the end: the rest of the mix, the queue played out, the device and the file
  // closed, and the underruns told. Returns false when the WAV file failed.
  bool FinishSound() {
    if (soundFinished) return true;
    soundFinished = true;
    bool ok = true;
    std::string error;
    if (mix) {
      machine->RenderSound();
      const std::vector<int16_t> rest = mix->Flush(machine->clock.Now());
      if (wav.IsOpen() && !wav.Write(rest.data(), rest.size() / 2, error)) {
        Say(error);
        ok = false;
      }
      if (audio) audio->Push(rest.data(), rest.size() / 2);
    }
    uint64_t dry = 0;
    if (audio) {
      audio->Drain(kDrainLimitMs);
      dry = audio->Underruns();
      audio.reset();
    }
    if (wav.IsOpen() && !wav.Close(error)) {
      Say(error);
      ok = false;
    }
    const uint64_t reached = machine->outputUnderruns;
    if (dry + reached > 0) {
      std::string why;
      if (dry > 0) why = "the host's audio queue ran dry " + Times(dry);
      if (reached > 0) {
        why += (why.empty() ? "" : "; ") + std::string("the sound output reached the producer's position ") + Times(reached);
      }
      Say(std::to_string(dry + reached) + (dry + reached == 1 ? " underrun (" : " underruns (") + why + ")");
    }
    return ok;
  }

  // True when the pacing started afresh.
  bool Pace(uint64_t frame) {
    const auto target =
        paceBase + std::chrono::nanoseconds(static_cast<int64_t>((frame - paceFrame) * 1'000'000'000 / pc::kRefreshHz));
    const auto now = WallClock::now();
    if (now > target + kMaxLag || target > now + kMaxAhead) {
      paceBase = now;
      paceFrame = frame;
      return true;
    }
    std::this_thread::sleep_until(target);
    return false;
  }

  void OnRetrace(uint64_t frame) {
    ++shown;
    DeliverKeys();
    const bool graphics = machine->vga.Mode() == 0x13;
    if (!options.captureDir.empty() && graphics && shown % options.captureEvery == 0) Capture();
    if (options.frames != 0 && shown == options.frames) PressEndKey();
    // The held end key repeats, as a keyboard's typematic repeat would, so that a program
    // that took it from the key buffer (a prompt, say) still finds it there.
    if (endPressed && !machine->keyboard.KeyWaiting()) PressEndKey();
    if (endPressed && shown - endPressedAt >= kEndGraceFrames) {
      Halt(kStillRunningCode, "still running 10 seconds after its end key was pressed; stopped");
    }
    const bool afresh = window && Pace(frame);
    Sound();
    if (afresh && audio) audio->Resync();
    if (window) {
      const double drawStart = options.stats ? ThreadSeconds() : 0;
      if (graphics) {
        PictureWords(machine->vga.Graphics(), machine->vga.Dac(), picture);
        window->Present(&picture);
      } else {
        window->Present(nullptr);  // the text screen is the terminal's
      }
      const auto key = [this](uint8_t make, bool pressed, uint8_t character) { Key(make, pressed, character); };
      window->Pump(key, [this] { PressEndKey(); });
      if (terminal) terminal->Poll(key);
      if (options.stats) windowThread += ThreadSeconds() - drawStart;
    }
  }

  void StartStats() {
    startWall = WallClock::now();
    startThread = ThreadSeconds();
  }

  void TellStats() const {
    const double wall = std::chrono::duration<double>(WallClock::now() - startWall).count();
    const double thread = ThreadSeconds() - startThread;
    const double show = static_cast<double>(machine->clock.Now()) / pc::kPitHz;
    std::string line = std::to_string(shown) + " frames, " + Fixed(show, 1) + " s of show in " + Fixed(wall, 2) + " s";
    if (!window) {
      line += " (" + Fixed(wall > 0 ? show / wall : 0, 0) + " times real time)";
    } else if (wall > 0) {
      line += "; the program's thread used " + Fixed(100 * thread / wall, 1) + "% of a core, " +
              Fixed(100 * (thread - windowThread) / wall, 1) + "% without drawing the window";
    }
    Say(line);
  }
};

uint32_t ClockSeed() {
  return static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// argv[0] names the program's file only when it is a path (a bare name was found
// through PATH, not in the current folder).
std::string OwnFileFrom(const char* argv0) {
  if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(argv0, ec) && std::ifstream(argv0, std::ios::binary).good()) return argv0;
  }
  return "/proc/self/exe";
}

std::vector<std::string> HostEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace

int Run(int argc, char** argv, const Program& program) {
  Console console;
  console.out = [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
  };
  console.err = [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
  };
  const char* noColor = std::getenv("NO_COLOR");
  console.colour = isatty(STDOUT_FILENO) == 1 && (noColor == nullptr || *noColor == '\0');
  return Run(argc, argv, program, console);
}

int Run(int argc, char** argv, const Program& program, const Console& console) {
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  const ParseResult parsed = ParseOptions(args);
  if (!parsed.error.empty()) {
    console.err(std::string(program.name) + ": " + parsed.error + "\n");
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) {
    console.out(Usage(program.name, program.summary));
    return 0;
  }
  if (options.version) {
    console.out(std::string(program.name) + " " + INTROS_VERSION + "\n");
    return 0;
  }

  Session session(program, options, console);
  if (!options.captureDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.captureDir, ec);
    if (ec || !std::filesystem::is_directory(options.captureDir, ec)) {
      session.Say("cannot make the capture folder " + options.captureDir + (ec ? ": " + ec.message() : ""));
      return 2;
    }
    // Found out now rather than at the first captured frame, deep into the show.
    if (const std::string why = WriteFileWhole((std::filesystem::path(options.captureDir) / ".probe").string(), {});
        !why.empty()) {
      session.Say("cannot write in the capture folder " + options.captureDir + ": " + why);
      return 2;
    }
    std::filesystem::remove(std::filesystem::path(options.captureDir) / ".probe", ec);
  }

  if (!options.wavPath.empty()) {
    std::string error;
    if (!session.wav.Open(options.wavPath, error)) {
      session.Say(error);
      return 2;
    }
  }

  pc::MachineConfig config;
  config.environment = ApplyCard(HostEnvironment(), options.card);
  config.programName = Upper(program.name);
  config.ownFile = OwnFileFrom(argc > 0 ? argv[0] : nullptr);
  config.arguments = options.arguments;
  // Headless runs repeat; in a window the run time's generator starts from the clock, as
  // the programs' own start-up seeds it, unless a seed is given.
  config.seed = options.seedGiven || options.headless ? options.seed : ClockSeed();
  if (options.memoryKb != 0) config.dos = pc::LayoutWithMemory(options.memoryKb);
  config.card = options.card;
  auto machine = std::make_unique<pc::Machine>(config);
  pc::ScopedMachine use(*machine);
  session.machine = machine.get();

  machine->onStandardOutput = [&console](const std::string& s) { console.out(s); };
  machine->onHalt = [&session](int code, const std::string& message) { session.Halt(code, message); };
  machine->vga.onRetrace = [&session](uint64_t frame) { session.OnRetrace(frame); };
  // Headless, only the script presses keys: a key read waits for the next scripted press,
  // or not at all when there is none left.
  if (options.headless) machine->keysMayCome = [&session] { return session.ScriptedPressToCome(); };

  if (!options.headless) {
    std::string error;
    session.window = Window::Open(program.name, options.scale, options.fullscreen, error);
    if (!session.window) {
      session.Say("no display found" + (error.empty() ? "" : " (" + error + ")") +
                  "; run it with --headless (see --help)");
      return 1;
    }
    if (session.window->Scale() != options.scale) {
      session.Say("--scale " + std::to_string(options.scale) + " does not fit the display; the window opens at scale " +
                  std::to_string(session.window->Scale()));
    }
    std::string why;
    session.audio = AudioOut::Open(why);
    if (!session.audio) {
      session.Say("no audio device to play on" + (why.empty() ? "" : " (" + why + ")") + "; the show runs silent");
    }
    session.terminal = TerminalKeys::Open();
    session.paceBase = WallClock::now();
    session.paceFrame = machine->vga.FrameAt(machine->clock.Now());
  }

  if (session.wav.IsOpen() || session.audio) session.mix = std::make_unique<SoundMix>(machine->soundSources);

  session.DeliverKeys();  // the ones for frame 0, before the program starts
  session.StartStats();
  const int code = program.main();
  const bool soundOk = session.FinishSound();
  if (options.stats) session.TellStats();
  session.window.reset();
  session.terminal.reset();
  if (machine->vga.Mode() == 0x03) {
    console.out(RenderTextScreen(machine->vga.Text(), machine->vga.CursorRow(), console.colour));
  }
  return soundOk ? code : 1;
}

}  // namespace host
