#include "SongSink.h"

#include <algorithm>

#include "Arguments.h"
#include "Text.h"
#include "host/Sleep.h"
#include "host/StopSignals.h"
#include "host/WavFile.h"
#include "music/Channel.h"
#include "music/Sequencer.h"
#include "music/Song.h"

namespace modplay {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDrawEvery = std::chrono::milliseconds(50);
constexpr auto kPausedLook = std::chrono::milliseconds(20);
constexpr double kRate = host::WavFile::kRate;

int PatternAt(int position) {
  const music::Song& s = music::song;
  if (position < 0 || position >= s.songLength || s.orderList[position] == nullptr || s.channelCount == 0) return 0;
  return static_cast<int>((s.orderList[position] - s.patternBlock) / (s.channelCount * music::kRowsPerPattern));
}

}  // namespace

SongSink::SongSink(host::SoundOutput& sound, const std::string& wavPath, Controls& controls, const Terminal& terminal,
                   const PlayerView& view)
    : sound_(sound),
      wavPath_(wavPath),
      controls_(controls),
      terminal_(terminal),
      view_(view) {}

bool SongSink::Begin(const PlayStart& start, std::string& error) {
  start_ = start;
  host::WavFile& wav = sound_.wav;
  if (!wavPath_.empty()) {
    const uint64_t held = wav.IsOpen() ? wav.Frames() : 0;
    if (start.frames > host::WavFile::kMaxFrames - held) {
      error = "cannot write " + wavPath_ + ": the song would play for " +
              HoursMinutesSeconds(static_cast<double>(start.frames) / kRate) + (held > 0 ? " more" : "") +
              ", more than a WAV file can hold: " + WavLimit();
      return false;
    }
    if (!wav.IsOpen() && !wav.Open(wavPath_, error)) {
      wavFailed_ = true;
      return false;
    }
  }
  view_.card += (view_.card.empty() ? "" : ": ") + start.driver;
  view_.passSeconds = static_cast<double>(start.passFrames) / kRate;
  view_.passes = start.loops;
  controls_.SongStarts();
  meters_.Clear();
  if (sound_.audio) pacer_.Start(0);
  Draw(true);
  return true;
}

bool SongSink::Frames(uint64_t frame, const int16_t* samples, size_t count, std::string& error) {
  const bool afresh = sound_.audio && pacer_.Pace(frame);
  if (!sound_.Deliver(samples, count, error)) return false;
  if (afresh) sound_.audio->Resync();
  return true;
}

Next SongSink::AfterFrame(const PlayProgress& progress) {
  progress_ = progress;
  // Read once a frame, as a meter's levels must be, but only for a display to show.
  if (start_.steering && terminal_.display != nullptr) meters_.Read(view_.channels);
  if (host::StopSignals::Caught() != 0) {
    end_ = SongEnd::kSignal;
    return Next::kStop;
  }
  Next next = TakeKeys();
  if (next == Next::kGoOn && controls_.Paused()) WaitWhilePaused(next);
  Draw(false);
  return next;
}

Next SongSink::TakeKeys() {
  if (terminal_.keys != nullptr) {
    const std::vector<KeyPress> typed = reader_.Feed(terminal_.keys->Read());
    queued_.insert(queued_.end(), typed.begin(), typed.end());
  }
  // A change of position is the run's to follow before the next key counts.
  while (!queued_.empty()) {
    const KeyPress key = queued_.front();
    queued_.erase(queued_.begin());
    // The older player has none of the control operations: it can only be paused and left.
    const bool always =
        key.command == Command::kPause || key.command == Command::kNextFile || key.command == Command::kQuit;
    if (!start_.steering && !always) continue;
    switch (controls_.Apply(key)) {
      case Effect::kNone: break;
      case Effect::kChanged:
      case Effect::kPauseToggled: Draw(true); break;
      case Effect::kMovedForward: return Next::kMovedForward;
      case Effect::kMovedBack: return Next::kMovedBack;
      case Effect::kNextFile: end_ = SongEnd::kNextFile; return Next::kStop;
      case Effect::kQuit: end_ = SongEnd::kQuit; return Next::kStop;
    }
  }
  return Next::kGoOn;
}

// Nothing is made while paused, so the sound and the song stand still; the keys still
// count, and a change of position plays on from there once playing goes on.
void SongSink::WaitWhilePaused(Next& next) {
  if (sound_.audio) sound_.audio->Pause(true);
  Draw(true);
  while (controls_.Paused() && next == Next::kGoOn) {
    if (host::StopSignals::Caught() != 0) {
      end_ = SongEnd::kSignal;
      next = Next::kStop;
      break;
    }
    host::SleepFor(kPausedLook);
    next = TakeKeys();
    Draw(false);
  }
  // The pacing starts afresh by itself after the wait, and the queue with it.
  if (sound_.audio && !controls_.Paused()) sound_.audio->Pause(false);
}

void SongSink::Draw(bool now) {
  if (terminal_.display == nullptr) return;
  // Back from a stop: the shell's lines stand where the display was.
  if (const unsigned continues = host::KeyTerminal::Continues(); continues != continues_) {
    continues_ = continues;
    terminal_.display->Restart();
    now = true;
  }
  const Clock::time_point t = Clock::now();
  if (!now && t - lastDrawn_ < kDrawEvery) return;
  lastDrawn_ = t;

  PlayerView& v = view_;
  v.position = progress_.position;
  v.row = progress_.row;
  v.pattern = PatternAt(progress_.position);
  uint64_t songFrames = progress_.songFrames;
  v.pass = 1;
  if (start_.passFrames > 0) {
    uint64_t pass = songFrames / start_.passFrames;
    if (start_.loops > 0) pass = std::min<uint64_t>(pass, static_cast<uint64_t>(start_.loops - 1));
    songFrames -= pass * start_.passFrames;
    v.pass = static_cast<int>(pass) + 1;
  }
  v.seconds = static_cast<double>(songFrames) / kRate;
  for (int c = 0; c < kShownChannels; ++c) {
    const auto i = static_cast<size_t>(c);
    v.levels[i] = meters_.Level(c);
    v.muted[i] = c < v.channels && music::channels[c].enableMask.load() == 0;
  }
  v.volume = Controls::Volume();
  v.paused = controls_.Paused();
  v.held = music::patternHold.load();
  const int columns = terminal_.display->Ansi() ? Columns() : std::min(Columns(), kFullDisplayWidth - 1);
  terminal_.display->Show(DrawPlayer(v, columns, terminal_.colour));
}

void SongSink::CloseDisplay() {
  if (terminal_.display == nullptr) return;
  terminal_.display->Finish(
      PlayedLine(view_, static_cast<double>(progress_.sent) / kRate, end_ != SongEnd::kPlayed, Columns()));
}

// The older player tells no levels and takes none of the keys that steer: it gets the
// one line.
int SongSink::Columns() const {
  const int columns = terminal_.widthOf >= 0 ? host::TerminalColumns(terminal_.widthOf) : 80;
  return start_.steering ? columns : std::min(columns, kFullDisplayWidth - 1);
}

}  // namespace modplay
