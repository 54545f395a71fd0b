// modplay: plays song modules of the four-channel tracker family through the intros'
// music library and a virtual sound card, one after the other: describes them, writes
// what the card plays to a WAV file, or plays them on the host's audio device with a live
// display and keys to steer the player.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Arguments.h"
#include "Controls.h"
#include "Info.h"
#include "Legacy.h"
#include "LiveDisplay.h"
#include "ModuleFile.h"
#include "Render.h"
#include "SongSink.h"
#include "host/AudioOut.h"
#include "host/Environment.h"
#include "host/KeyTerminal.h"
#include "host/SoundOutput.h"
#include "host/StopSignals.h"
#include "host/WavFile.h"
#include "music/Module.h"
#include "pc/Machine.h"

#ifndef INTROS_VERSION
#define INTROS_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: modplay [options] FILE...\n"
    "Plays song modules (15 or 31 samples; 4, 6 or 8 channels) through the intros' player,\n"
    "on the virtual PC's sound card, as the intros play their songs; several one after the\n"
    "other.\n"
    "\n"
    "  --info          describe each module: title, layout, channels, positions, patterns,\n"
    "                  every sample, and the length of one pass of the song\n"
    "  --json          --info as one JSON object a module, one a line (implies --info)\n"
    "  --wav OUT       write the sound as heard to OUT ('-': standard output, as a stream\n"
    "                  whose header leaves the sizes unknown): WAV, 16-bit stereo, 48000 Hz,\n"
    "                  from the moment the card starts playing, the modules one after the other\n"
    "  --headless      no audio device: with --wav, the file is written as fast as it can be\n"
    "  --card NAME     the sound card: sb1, sb, sbpro, sb16, gus, dac, speaker or none, in\n"
    "                  any case (default: the environment's, else a 16-bit card)\n"
    "  --device N      the driver for device N alone, with the settings the environment gives\n"
    "                  it: 1 the PC speaker, 2 the printer-port DAC, 3 the mono Sound\n"
    "                  Blaster, 4 the Ultrasound, 5 the stereo Pro, 6 the AdLib (default 0:\n"
    "                  detect, which never picks the AdLib)\n"
    "  --legacy        play through the older player that intro_b has, polled as intro_b\n"
    "                  polls it; its devices are 1 to 4 (3 its Sound Blaster on DMA\n"
    "                  channel 1), its rate goes in steps of 100 Hz; of the keys below it\n"
    "                  takes space, n and q, and the display is one line\n"
    "  --seconds S     end each module after S seconds (above 0, at most 86400)\n"
    "  --loops N       end after N passes of the song (default 1 when no --seconds); a pass\n"
    "                  ends where the song comes back to a position and row it has played\n"
    "  --rate HZ       mixing rate, a whole number from 8000 to 48000 (default 41000), in\n"
    "                  steps of 10 Hz; the card plays at the nearest rate it has\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Options take their value as the next word or after '=' (--rate=22050); the words after\n"
    "'--' are all module files.\n"
    "\n"
    "Without --headless the songs play on the computer's audio device, at their own pace.\n"
    "When standard output is a terminal a display shows the song, a level for each channel\n"
    "and the volume (one line on a narrow terminal; no colour with NO_COLOR set), and these\n"
    "keys steer the player, without Enter:\n"
    "  space         pause, and play on\n"
    "  left, right   the previous and the next position\n"
    "  1 to 8        mute that channel, and unmute it\n"
    "  + and -       the master volume up and down\n"
    "  h             hold the pattern: it plays again until h is pressed again\n"
    "  n             the next module\n"
    "  q             quit\n"
    "Ctrl+C, SIGTERM and SIGHUP stop it at once, with the terminal as it was.\n"
    "\n"
    "Exit codes: 0 every module played; 1 a module cannot be read or loaded, the device\n"
    "does not match or does not start, there is no audio device and no --wav, or the WAV\n"
    "file cannot be written; 2 a bad option. Stopped by a signal, it ends by that signal.\n";

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "modplay: %s\nTry 'modplay --help'.\n", message.c_str());
  std::exit(2);
}

void Say(const std::string& message) { std::fprintf(stderr, "modplay: %s\n", message.c_str()); }

bool NoColour() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor != nullptr && *noColor != '\0';
}

bool AnsiTerminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string(term) != "dumb";
}

// Everything that lasts from one module to the next.
struct Run {
  const modplay::Arguments& arguments;
  host::SoundOutput sound;
  bool audioTried = false;
  modplay::Controls controls;
  std::unique_ptr<host::KeyTerminal> keys;
  std::unique_ptr<modplay::LiveDisplay> display;
  uint64_t reached = 0;  // times the card reached the producer, over all modules
  bool failed = false;
  bool quit = false;
  bool notesTold = false;

  explicit Run(const modplay::Arguments& a) : arguments(a) {}

  // The audio device, opened with the first module that plays. False when there is
  // nowhere for the sound to go.
  bool OpenAudio() {
    if (audioTried || arguments.headless) return true;
    audioTried = true;
    std::string why;
    sound.audio = host::AudioOut::Open(why);
    host::StopSignals::TakeOverAgain();
    if (!sound.audio && arguments.wavPath.empty()) {
      Say("no audio device to play on (" + why + "); render to a file with --wav OUT");
      return false;
    }
    if (!sound.audio) Say("no audio device to play on (" + why + "); writing the WAV file only");
    // The keys belong to playing live.
    keys = std::make_unique<host::KeyTerminal>(STDIN_FILENO);
    return true;
  }

  void PlayFile(const std::string& file, int number) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!modplay::ReadModuleFile(file, bytes, error)) {
      Say(file + ": " + error);
      failed = true;
      return;
    }
    // The PC a program sees, with the card it would find; modplay takes nothing from the
    // run time's heap, so DOS leaves all of conventional memory behind its image to the song.
    pc::MachineConfig config;
    config.programName = "MODPLAY";
    config.environment = host::ApplyCard(host::HostEnvironment(), arguments.card);
    config.card = arguments.card;
    config.dos.heapParagraphs = 0;
    config.dos.guardArena = true;
    pc::Machine machine(config);
    pc::ScopedMachine use(machine);
    // Every module gets the same machine: its notes are told once.
    if (!notesTold) {
      for (const std::string& note : machine.CardNotes()) Say(note);
      notesTold = true;
    }

    std::string warning;
    const bool legacy = arguments.legacy;
    const bool loaded = legacy ? modplay::legacy::LoadSong(bytes, error, warning) : modplay::LoadSong(bytes, error);
    if (!loaded) {
      Say(file + ": " + error);
      failed = true;
      return;
    }
    // Loaded, but not quite as written (sample data cut short, for instance).
    if (!legacy && music::ModuleWarning()) warning = music::ModuleMessage();
    if (!warning.empty()) Say(file + ": warning: " + warning);

    // --info does not go with --legacy, whose song the full player has not read.
    modplay::ModuleInfo description{};
    if (legacy) {
      description.title = std::string(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 20));
      description.title.resize(std::strlen(description.title.c_str()));
    } else {
      description = modplay::DescribeSong(bytes);
    }
    if (arguments.info) {
      const std::string text = arguments.json ? modplay::InfoJson(file, description)
                                              : (number > 0 ? "\n" : "") + modplay::InfoText(file, description);
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
    }
    const auto free = [&] {
      if (legacy) {
        modplay::legacy::FreeSong();
      } else {
        music::FreeModule();
      }
    };
    if (arguments.info && arguments.wavPath.empty()) {
      free();
      return;
    }
    if (!OpenAudio()) {
      failed = true;
      quit = true;
      free();
      return;
    }

    modplay::PlayerView view;
    view.file = file;
    view.fileNumber = number + 1;
    view.files = static_cast<int>(arguments.files.size());
    view.title = description.title;
    view.layout = description.layout;
    view.channels = description.channels;
    view.positions = description.positions;
    view.card = arguments.card;
    modplay::SongSink::Terminal terminal;
    // Standard output that carries the WAV shows no display.
    if (host::IsTerminal(STDOUT_FILENO) && arguments.wavPath != host::WavFile::kStandardOutput) {
      if (!display) display = std::make_unique<modplay::LiveDisplay>(stdout, AnsiTerminal());
      terminal.display = display.get();
      terminal.widthOf = STDOUT_FILENO;
      terminal.colour = display->Ansi() && !NoColour();
    }
    terminal.keys = keys && keys->Active() ? keys.get() : nullptr;
    modplay::SongSink sink(sound, arguments.wavPath, controls, terminal, view);
    const bool played = legacy ? modplay::legacy::Render(arguments.request, sink, error)
                               : modplay::Render(arguments.request, sink, error);
    sink.CloseDisplay();
    reached += machine.outputUnderruns;
    if (!played) {
      Say(file + ": " + error);
      failed = true;
    }
    if (sink.WavFailed() || sink.End() == modplay::SongEnd::kQuit || sink.End() == modplay::SongEnd::kSignal) {
      quit = true;
    }
    free();
  }

  // Closes the device and the file. A file that got no sound at all is taken away again:
  // it would be a header that claims nothing.
  void Finish() {
    // Stopped by a signal: at once, without letting the queue play out.
    if (host::StopSignals::Caught() != 0) sound.audio.reset();
    keys.reset();
    display.reset();
    const bool wavOpen = sound.wav.IsOpen();
    std::string closing;
    std::string underruns;
    if (!sound.Finish(reached, closing, underruns)) {
      Say(closing);
      failed = true;
    }
    if (!underruns.empty()) Say(underruns);
    std::error_code ec;
    if (wavOpen && sound.wav.Frames() == 0 && arguments.wavPath != host::WavFile::kStandardOutput &&
        std::filesystem::is_regular_file(arguments.wavPath, ec)) {
      std::filesystem::remove(arguments.wavPath, ec);
    }
  }
};

int Main(const std::vector<std::string>& args) {
  const modplay::ParsedArguments parsed = modplay::ParseArguments(args);
  if (!parsed.error.empty()) UsageError(parsed.error);
  const modplay::Arguments& arguments = parsed.arguments;
  if (arguments.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arguments.version) {
    std::printf("modplay %s\n", INTROS_VERSION);
    return 0;
  }

  const host::StopSignals signals;
  Run run(arguments);
  for (size_t i = 0; i < arguments.files.size() && !run.quit && host::StopSignals::Caught() == 0; ++i) {
    run.PlayFile(arguments.files[i], static_cast<int>(i));
  }
  run.Finish();
  if (host::StopSignals::Caught() != 0) host::StopSignals::EndByCaught();
  return run.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    // Whatever went wrong, the terminal has been given back on the way here.
    std::fprintf(stderr, "modplay: %s\n", e.what());
    return 1;
  }
}
