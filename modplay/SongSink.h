#pragma once
// Where one song's run goes: its sound to the WAV file and the audio device, paced to the
// wall clock when live; the keys to the player; the display to the terminal.
#include <chrono>
#include <cstdint>
#include <string>

#include "Controls.h"
#include "Display.h"
#include "LiveDisplay.h"
#include "Meters.h"
#include "Render.h"
#include "host/KeyTerminal.h"
#include "host/Pacer.h"
#include "host/SoundOutput.h"

namespace modplay {

// How the run of a song ended, beyond having played.
enum class SongEnd : uint8_t { kPlayed, kNextFile, kQuit, kSignal };

class SongSink : public RenderSink {
public:
  struct Terminal {
    LiveDisplay* display = nullptr;  // null: nothing shown
    int widthOf = -1;                // the terminal whose width the display takes; -1: 80 columns
    bool colour = false;
    host::KeyTerminal* keys = nullptr;  // null: no keys
  };

  // `view` holds what the song is (file, title, layout, channels, positions); the rest
  // is filled in as it plays.
  SongSink(host::SoundOutput& sound, const std::string& wavPath, Controls& controls, const Terminal& terminal,
           const PlayerView& view);

  bool Begin(const PlayStart& start, std::string& error) override;
  bool Frames(uint64_t frame, const int16_t* samples, size_t count, std::string& error) override;
  Next AfterFrame(const PlayProgress& progress) override;

  SongEnd End() const { return end_; }
  // True when the WAV file could not be made: no later song can go there either.
  bool WavFailed() const { return wavFailed_; }
  // Puts a line saying what was played in place of the display.
  void CloseDisplay();

private:
  // The keys typed so far, one at a time, until one that the run has to follow.
  Next TakeKeys();
  void WaitWhilePaused(Next& next);
  void Draw(bool now);
  int Columns() const;

  host::SoundOutput& sound_;
  std::string wavPath_;
  Controls& controls_;
  Terminal terminal_;
  PlayerView view_;
  KeyReader reader_;
  std::vector<KeyPress> queued_;
  ChannelMeters meters_;
  host::Pacer pacer_;
  PlayStart start_{};
  PlayProgress progress_{};
  SongEnd end_ = SongEnd::kPlayed;
  bool wavFailed_ = false;
  std::chrono::steady_clock::time_point lastDrawn_{};
  unsigned continues_ = host::KeyTerminal::Continues();  // stops gone on from, as last drawn
};

}  // namespace modplay
