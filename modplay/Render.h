#pragma once
// modplay's side of the player: what a module holds, how long one pass of it lasts, and
// rendering it through the library's own producer with modplay as the output side.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modplay {

struct SampleInfo {
  int number;          // 1-based
  std::string name;    // as stored, up to the first zero byte
  uint32_t length;     // bytes of sample data in the module
  uint32_t loopStart;  // bytes; a loop always ends at the sample's end
  uint32_t loopLength; // 0 when the sample does not loop
  int volume;          // 0..63 as the player uses it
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

// Runs the sequencer and the effects alone from the start until the song comes back to a
// position and row it has already played; leaves the song at its start again.
double PassSeconds();

struct RenderRequest {
  uint16_t mixRate10 = 4100;
  double seconds = -1;  // < 0: no time limit
  int loops = 0;        // 0: no pass limit
};

struct RenderSink {
  // Stereo frames of unsigned 8-bit bytes, left first.
  virtual void Frames(const uint8_t* bytes, size_t count) = 0;
  // Now and then, with where the song is and how many frames went out so far.
  virtual void Progress(int position, int row, uint64_t frames) { (void)position, (void)row, (void)frames; }
  virtual ~RenderSink() = default;
};

// Plays the loaded song from its start through the stereo layout until a limit is met.
// Needs a current virtual machine. False with `error` when the player cannot go on.
bool Render(const RenderRequest& request, RenderSink& sink, std::string& error);

}  // namespace modplay
