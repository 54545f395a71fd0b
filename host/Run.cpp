#include "Run.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "AudioOut.h"
#include "Environment.h"
#include "LocalTime.h"
#include "Options.h"
#include "Pacer.h"
#include "Picture.h"
#include "SoundMix.h"
#include "Sleep.h"
#include "SoundOutput.h"
#include "KeyTerminal.h"
#include "TerminalCopy.h"
#include "StopSignals.h"
#include "TerminalKeys.h"
#include "TextModePicture.h"
#include "VideoFile.h"
#include "WavFile.h"
#include "Window.h"
#include "pc/Machine.h"

namespace host {
namespace {

using WallClock = std::chrono::steady_clock;

// How long a program may go on after its end key was pressed for it: ten seconds of
// refreshes.
constexpr uint64_t kEndGraceFrames = 10 * pc::kRefreshHz;
constexpr int kStillRunningCode = pc::kHungCode;
// A show that has shown no frame for this long hangs.
constexpr uint64_t kFramelessClocks = 60 * pc::kPitHz;
// How often the progress line of a headless recording is redrawn.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// Processor time of the calling thread or of the whole process, in seconds.
double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double ThreadSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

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
  SoundOutput sound;
  std::unique_ptr<SoundMix> mix;
  bool soundFinished = false;
  std::unique_ptr<VideoFile> video;
  WallClock::time_point progressAt;
  mutable bool progressShown = false;
  uint64_t shown = 0;  // shown frames so far
  size_t nextKey = 0;
  bool endPressed = false;
  uint64_t endPressedAt = 0;
  Pacer pacer;
  // For --stats: where the run started, and the thread's time spent drawing the window,
  // which is the graphics driver's rather than the program's.
  WallClock::time_point startWall;
  double startThread = 0;
  double startProcess = 0;
  double windowThread = 0;
  // From the session's start (the options read) to the end of the first frame shown in
  // graphics mode: the start-up time a user waits through.
  WallClock::time_point createdWall = WallClock::now();
  double firstPictureSeconds = -1;

  mutable TerminalCopy copy;

  Session(const Program& p, const Options& o, const Console& c)
      : program(p),
        options(o),
        console(c),
        copy(c.erase, c.columns, c.colour) {}

  void Say(const std::string& message) const {
    copy.Interrupted();
    ClearProgress();
    console.err(std::string(program.name) + ": " + message + "\n");
  }

  void ClearProgress() const {
    if (!progressShown) return;
    progressShown = false;
    console.err("\r\033[K");
  }

  // One line, redrawn in place, for a headless recording on a terminal.
  void ShowProgress() {
    const auto now = WallClock::now();
    if (now - progressAt < kProgressEvery) return;
    progressAt = now;
    const double show = static_cast<double>(machine->clock.Now()) / pc::kPitHz;
    const double wall = std::chrono::duration<double>(now - startWall).count();
    std::string line = std::string(program.name) + ": recording " + video->Path() + ", " + Fixed(show, 1) + " s";
    if (wall > 0) line += " (" + Fixed(show / wall, 1) + " times real time)";
    console.err("\r" + line + "\033[K");
    progressShown = true;
  }

  [[noreturn]] void Halt(int code, const std::string& message) {
    Say(message);
    FinishSound();
    FinishVideo();
    FinishNotes();
    if (options.stats) TellNotes();
    DiscardSoundless(code);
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

  void Capture(const std::vector<uint8_t>& rgb) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(shown));
    const std::string path = (std::filesystem::path(options.captureDir) / name).string();
    std::string error;
    const std::vector<uint8_t> png = EncodePng(rgb, kPictureWidth, kPictureHeight, error);
    if (png.empty()) Halt(1, "cannot encode " + path + ": " + error);
    if (std::string why = WriteFileWhole(path, png); !why.empty()) Halt(1, "cannot write " + path + ": " + why);
  }

  // A video file that cannot be written ends the show.
  void Record(uint64_t frame, const std::vector<uint8_t>& rgb) {
    std::string error;
    if (!video->Picture(frame, rgb, error)) {
      video.reset();
      Halt(1, error);
    }
  }

  // Hands the mixed frames on, the last ones the mix made; a WAV or video file that cannot
  // be written ends the show.
  void Deliver(const std::vector<int16_t>& frames) {
    std::string error;
    if (!sound.Deliver(frames.data(), frames.size() / 2, error)) Halt(1, error);
    if (video && !video->Sound(mix->Frames() - frames.size() / 2, frames.data(), frames.size() / 2, error)) {
      video.reset();
      Halt(1, error);
    }
  }

  // Once a frame. The devices render up to now whether or not anyone listens, so that a
  // run goes the same with and without sound.
  void Sound() {
    machine->RenderSound();
    if (mix) {
      Deliver(mix->Mix(machine->clock.Now()));
    } else {
      for (pc::SoundSource* s : machine->soundSources) s->stream.Discard();
    }
  }

  // At the end: the rest of the mix, the queue played out, the device and the file
  // closed, and the underruns told. Returns false when the WAV file failed.
  // --hardware-notes: the notes kept in full, one a line, and how many more were counted.
  bool FinishNotes() const {
    if (options.hardwareNotesPath.empty()) return true;
    const pc::HardwareNotes& notes = machine->hardwareNotes;
    std::ofstream out(options.hardwareNotesPath);
    for (const pc::HardwareNote& n : notes.Details()) out << pc::HardwareNotes::Line(n) << '\n';
    if (notes.Total() > notes.Details().size()) {
      out << "and " << notes.Total() - notes.Details().size() << " more, only counted\n";
    }
    out.flush();
    if (!out) {
      Say("cannot write the hardware notes to " + options.hardwareNotesPath);
      return false;
    }
    return true;
  }

  void TellNotes() const { Say("hardware notes: " + machine->hardwareNotes.Summary()); }

  bool FinishSound() {
    if (soundFinished) return true;
    soundFinished = true;
    bool ok = true;
    std::string error;
    if (mix) {
      machine->RenderSound();
      const std::vector<int16_t> rest = mix->Flush(machine->clock.Now());
      if (!sound.Deliver(rest.data(), rest.size() / 2, error)) {
        Say(error);
        ok = false;
      }
      if (video && !video->Sound(mix->Frames() - rest.size() / 2, rest.data(), rest.size() / 2, error)) {
        Say(error);
        video.reset();
        ok = false;
      }
    }
    std::string underruns;
    if (!sound.Finish(machine->outputUnderruns, error, underruns)) {
      Say(error);
      ok = false;
    }
    if (!underruns.empty()) Say(underruns);
    return ok;
  }

  // After FinishSound, which hands the video its last sound: the last picture held to the
  // end of the run and the file finished. False when that fails.
  bool FinishVideo() {
    if (!video) return true;
    ClearProgress();
    std::string error;
    const bool ok = video->Close(machine->vga.FrameAt(machine->clock.Now()), error);
    if (!ok) Say(error);
    video.reset();
    return ok;
  }

  // What the monitor shows now, in either mode.
  void ShowOnWindow(uint64_t frame) {
    const pc::Vga& vga = machine->vga;
    if (vga.Mode() == 0x13) {
      window->ShowGraphics(vga.Graphics(), vga.Dac());
    } else {
      window->ShowText(TextView{vga.Text(), &vga.Dac(), vga.CursorRow(), vga.CursorColumn(), frame});
    }
  }

  // A run that fails before it made a sound leaves no WAV file, as it leaves no video
  // file before its first picture.
  void DiscardSoundless(int code) {
    if (code != 0 && sound.wav.Frames() == 0) sound.wav.Discard();
  }

  void OnRetrace(uint64_t frame) {
    ++shown;
    machine->FrameShown();
    if (const std::string taken = copy.Refresh(TextStateOf(machine->vga)); !taken.empty()) console.out(taken);
    DeliverKeys();
    const bool graphics = machine->vga.Mode() == 0x13;
    const bool capture = !options.captureDir.empty() && graphics && shown % options.captureEvery == 0;
    if (capture || (video && graphics)) {
      const std::vector<uint8_t> rgb = Picture(machine->vga.Graphics(), machine->vga.Dac());
      if (capture) Capture(rgb);
      if (video) Record(frame, rgb);
    }
    if (video && !window && console.progress) ShowProgress();
    if (options.frames != 0 && shown == options.frames) PressEndKey();
    // A stop signal ends the show as closing the window does, so its files are finished.
    if (StopSignals::Caught() != 0) PressEndKey();
    // The held end key repeats, as a keyboard's typematic repeat would, so that a program
    // that took it from the key buffer (a prompt, say) still finds it there.
    if (endPressed && !machine->keyboard.KeyWaiting()) PressEndKey();
    if (endPressed && shown - endPressedAt >= kEndGraceFrames) {
      Halt(kStillRunningCode, "still running 10 seconds after its end key was pressed; stopped");
    }
    const bool afresh = window && pacer.Pace(frame);
    Sound();
    if (afresh && sound.audio) sound.audio->Resync();
    if (window) {
      const double drawStart = options.stats ? ThreadSeconds() : 0;
      ShowOnWindow(frame);
      const auto key = [this](uint8_t make, bool pressed, uint8_t character) { Key(make, pressed, character); };
      window->Pump(key, [this] { PressEndKey(); });
      if (terminal) terminal->Poll(key);
      if (options.stats) windowThread += ThreadSeconds() - drawStart;
    }
    if (graphics && firstPictureSeconds < 0) {
      firstPictureSeconds = std::chrono::duration<double>(WallClock::now() - createdWall).count();
    }
  }

  // Live, the closing text screen stays in the window until a key or the window's closing,
  // as it stays on a monitor after the program is gone.
  void HoldClosingScreen() {
    bool done = false;
    const auto key = [&done](uint8_t, bool pressed, uint8_t) { done = done || pressed; };
    const auto period = std::chrono::nanoseconds(1'000'000'000 / pc::kRefreshHz);
    uint64_t frame = machine->vga.FrameAt(machine->clock.Now());
    for (auto next = WallClock::now(); !done && StopSignals::Caught() == 0; next += period) {
      ShowOnWindow(frame++);
      window->Pump(
          key, [&done] { done = true; }, false);
      if (terminal) terminal->Poll(key);
      SleepUntil(next + period);
    }
  }

  void StartStats() {
    startWall = WallClock::now();
    progressAt = startWall;
    startThread = ThreadSeconds();
    startProcess = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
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
      // The window's own thread counts from its opening, just before the run's start.
      if (const double display = window->DisplayThreadSeconds(); display >= 0) {
        line += ", the window's display thread " + Fixed(100 * display / wall, 1) + "% (" +
                std::to_string(window->FramesNotShown()) + " frames replaced before it showed them)";
      }
      line +=
          ", the whole process " + Fixed(100 * (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - startProcess) / wall, 1) + "%";
    }
    if (firstPictureSeconds >= 0)
      line += "; the first picture " + Fixed(1000 * firstPictureSeconds, 1) + " ms after start";
    Say(line);
    TellNotes();
  }
};

uint32_t ClockSeed() { return static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()); }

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
  console.progress = isatty(STDERR_FILENO) == 1;
  const char* term = std::getenv("TERM");
  console.erase = isatty(STDOUT_FILENO) == 1 && (term == nullptr || std::strcmp(term, "dumb") != 0);
  console.columns = TerminalColumns(STDOUT_FILENO);
  return Run(argc, argv, program, console);
}

int Run(int argc, char** argv, const Program& program, const Console& given) {
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  const ParseResult parsed = ParseOptions(args);
  // With the WAV on standard output, the program's text and the screen it leaves go to
  // standard error.
  Console console = given;
  if (parsed.options.wavPath == WavFile::kStandardOutput) console.out = console.err;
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

  // Headless nobody is there to end the show: something must, or it runs (and records)
  // for ever. The keys come in time order; presses a prompt takes end nothing.
  bool endKeyScripted = false;
  int presses = 0;
  for (const KeyEvent& k : options.keys) {
    if (!k.pressed || ++presses <= program.promptKeys) continue;
    if (program.endKey == 0 || k.key.make == program.endKey) endKeyScripted = true;
  }
  if (options.headless && options.frames == 0 && !endKeyScripted) {
    const std::string press = program.endKey == 0 ? "FRAME:space" : program.endKey == 0x01 ? "FRAME:esc" : "FRAME:KEY";
    const std::string taken = program.promptKeys == 1 ? "press" : std::to_string(program.promptKeys) + " presses";
    const std::string prompt = program.promptKeys == 0 ? "" : " after the " + taken + " its prompt takes";
    console.err(std::string(program.name) + ": a headless run needs --frames N, or --key " + press +
                " to press its end key" + prompt + ", to end\n");
    return 2;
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
    if (!session.sound.wav.Open(options.wavPath, error)) {
      session.Say(error);
      return 2;
    }
  }

  if (!options.videoPath.empty()) {
    std::string error;
    session.video = VideoFile::Open(options.videoPath, options.videoScale, error);
    if (!session.video) {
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
  config.timeOfDayMs = LocalTimeOfDayMs();
  config.dos.guardArena = true;
  auto machine = std::make_unique<pc::Machine>(config);
  pc::ScopedMachine use(*machine);
  session.machine = machine.get();
  for (const std::string& note : machine->CardNotes()) session.Say(note);

  machine->onStandardOutput = [&session, &console](const std::string& s) {
    session.ClearProgress();
    console.out(session.copy.Output(s, TextStateOf(session.machine->vga)));
  };
  machine->onHalt = [&session](int code, const std::string& message) { session.Halt(code, message); };
  machine->vga.onRetrace = [&session](uint64_t frame) { session.OnRetrace(frame); };
  // Headless, only the script presses keys: a key read waits for the next scripted press,
  // or not at all when there is none left.
  if (options.headless) machine->keysMayCome = [&session] { return session.ScriptedPressToCome(); };

  const StopSignals signals;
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
    session.sound.audio = AudioOut::Open(why);
    StopSignals::TakeOverAgain();  // the audio system's client may have put in its own
    if (!session.sound.audio) {
      session.Say("no audio device to play on" + (why.empty() ? "" : " (" + why + ")") + "; the show runs silent");
    }
    session.terminal = TerminalKeys::Open();
    session.pacer.Start(machine->vga.FrameAt(machine->clock.Now()));
  }

  if (session.sound.Any() || session.video) session.mix = std::make_unique<SoundMix>(machine->soundSources);

  machine->WatchFrames(kFramelessClocks);
  session.DeliverKeys();  // the ones for frame 0, before the program starts
  session.StartStats();
  const int code = program.main();
  const bool soundOk = session.FinishSound();
  const bool videoOk = session.FinishVideo();
  const bool notesOk = session.FinishNotes();
  if (options.stats) session.TellStats();
  console.out(session.copy.AtEnd(TextStateOf(machine->vga)));
  if (machine->vga.Mode() == 0x03) {
    // A run that --frames ends or that is recorded goes on without anyone there to look.
    if (session.window && options.frames == 0 && options.videoPath.empty()) session.HoldClosingScreen();
  }
  session.window.reset();
  session.terminal.reset();
  const int result = soundOk && videoOk && notesOk ? code : 1;
  session.DiscardSoundless(result);
  if (StopSignals::Caught() != 0) StopSignals::EndByCaught();
  return result;
}

}  // namespace host
