#pragma once
// modplay's side of the player: what a module holds, how long its passes last, and
// playing it through the library's drivers on the virtual PC's sound card, whose sound
// comes out as the host mixes it. Nothing here names a type of the library, so that the
// older build's side (Legacy.h) can share it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modplay {

struct SampleInfo {
  int number;           // 1-based
  std::string name;     // as stored, up to the first zero byte
  uint32_t length;      // bytes of sample data in the module
  uint32_t loopStart;   // bytes; a loop always ends at the sample's end
  uint32_t loopLength;  // 0 when the sample does not loop
  int volume;           // 0..63 as the player uses it
};

struct ModuleInfo {
  std::string title;
  std::string layout;  // the signature, or "15 samples" for the older layout
  int channels;
  int positions;
  int patterns;
  std::vector<SampleInfo> samples;
  double passSeconds;
};

// Loads the module into the library's Song; on failure `error` says what is wrong.
bool LoadSong(const std::vector<uint8_t>& bytes, std::string& error);
// What the loaded song holds; `bytes` is the module it was loaded from.
ModuleInfo DescribeSong(const std::vector<uint8_t>& bytes);

// How many ticks a number of passes of the song plays at each tempo: enough to give
// their length at any mixing rate. A pass ends where the song comes back to a position
// and row it has already played.
using TempoTicks = std::array<uint64_t, 256>;

// Seconds into the first pass at which each position and row (position * 64 + row)
// first plays; negative for those it does not reach.
using PairSeconds = std::vector<double>;

// Runs the sequencer and the effects alone from the start for `passes` passes and
// leaves the song at its start again; with `firstPlayed`, also tells when the first pass
// reaches each position and row. False with `error` for a song that does not come round.
bool CountPassTicks(int passes, TempoTicks& ticks, std::string& error, PairSeconds* firstPlayed = nullptr);
// 2.5 / tempo seconds a tick.
double SecondsOf(const TempoTicks& ticks);
// The one-pass length at the song's tempos alone.
double PassSeconds();

struct RenderRequest {
  uint16_t mixRate10 = 4100;
  uint16_t device = 0;  // a SoundDevice; 0: detect from the environment
  double seconds = -1;  // < 0: no time limit
  int loops = 0;        // 0: no pass limit
};

// What a run plays on, once the card has started.
struct PlayStart {
  uint16_t device;      // a SoundDevice
  std::string driver;   // its name and port, as a person reads them
  uint64_t frames;      // the most the run gives, from --seconds and --loops
  uint64_t passFrames;  // one pass of the song at the card's rate; 0 when not known
  int loops;            // 0: no pass limit
  bool steering;        // the player has the control operations (the older one has none)
};

// Where the song is after a frame. Song frames count the passes as played: they follow
// the sound, stand still while a pattern is held and jump with a change of position.
struct PlayProgress {
  int position;
  int row;
  uint64_t sent;        // frames given out so far
  uint64_t songFrames;  // how far into its passes the song is
};

// What the run does after a frame.
enum class Next {
  kGoOn,
  kMovedForward,  // the song position was set ahead: song frames follow it, into the next pass if need be
  kMovedBack,     // the song position was set back
  kStop,          // the run ends here, as played so far
};

// Where the sound goes. Frames are the host's mix: stereo, signed 16-bit, left first, at
// 48000 Hz, from the moment output started.
struct RenderSink {
  // Once, before any frame. False with `error` stops the run.
  virtual bool Begin(const PlayStart& start, std::string& error) {
    (void)start, (void)error;
    return true;
  }
  // The sound of virtual frame `frame` (pc::kRefreshHz of them a second, counted from
  // the start of output). False with `error` stops the run.
  virtual bool Frames(uint64_t frame, const int16_t* samples, size_t count, std::string& error) = 0;
  // After each frame, with where the song is; the sink may steer the player here.
  virtual Next AfterFrame(const PlayProgress& progress) {
    (void)progress;
    return Next::kGoOn;
  }
  virtual ~RenderSink() = default;
};

// Plays the loaded song from its start as a program would: the drivers registered, the
// device detected (or the one asked for), the player and the output started, and the
// virtual PC run one frame at a time until a limit is met or the sink stops it. Needs a
// current virtual machine. False with `error` (one line) when the device or the player
// cannot go on.
bool Render(const RenderRequest& request, RenderSink& sink, std::string& error);

// The one-pass length as --info tells it: what Render plays of one pass with `request`'s
// device and mixing rate, at the rate the card plays; the tempos' length when that device
// does not play. Needs a current virtual machine with the song loaded.
double PlayedPassSeconds(const RenderRequest& request);

}  // namespace modplay
