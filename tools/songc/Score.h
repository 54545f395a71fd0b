// The score: what a song text says, before any sample is synthesised or byte written.
//
// A score is read line by line; a '#' that begins a word starts a comment.
//
//   title "Name"                 up to 20 characters
//   layout M.K. | 6CHN | 8CHN | 15   (15: the old 15-sample, 4-channel layout)
//   sample NN "name"             NN 1..31 (1..15), name up to 22 characters, then:
//     length BYTES               even, the whole sample
//     rate HZ                    rate the filter cutoff refers to (default 8287)
//     cycle SAMPLES              length of one period of a wave with mul 1 (default 32)
//     wave KIND [mul M] [level L] [pulse P] [seed S]   sine square saw triangle noise;
//                                several waves are summed
//     amp T:L ...                amplitude envelope, T in samples, L 0..1
//     pitch T:S ...              pitch envelope in semitones
//     filter lowpass|highpass HZ [poles 1|2]
//     loop START                 loop from START to the end of the sample
//     volume 0..64, finetune -8..7, peak 0..1 (largest value, default 0.9)
//   end
//   pattern NN                   NN 0..127, then up to 64 rows:
//     [RR:] C-3 01 A0F | --- .. ... | ...   one cell per channel: note (C-3, F#4, ---),
//                                sample (decimal, .. for none), effect (hex, ... for none);
//                                "RR:" names the row, rows left out are empty
//   end
//   order NN NN ...              may be repeated; positions are appended
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace songc {

enum class Layout { MK, SixChn, EightChn, Fifteen };

enum class WaveKind { Sine, Square, Saw, Triangle, Noise };

struct Wave {
  WaveKind kind = WaveKind::Sine;
  double mul = 1.0;  // frequency as a multiple of the instrument's base cycle
  double level = 1.0;
  double pulse = 50.0;  // square only: percent of the cycle spent high
  uint32_t seed = 1;    // noise only
};

struct EnvPoint {
  uint32_t time = 0;  // sample index
  double value = 0.0;
};

enum class FilterKind { None, Lowpass, Highpass };

struct Instrument {
  bool defined = false;
  int line = 0;
  std::string name;
  uint32_t length = 0;   // bytes
  double rate = 8287.0;  // Hz the sample is synthesised at
  double cycle = 32.0;   // samples per cycle of a wave with mul 1
  std::vector<Wave> waves;
  std::vector<EnvPoint> amp;    // level 0..1
  std::vector<EnvPoint> pitch;  // semitones
  FilterKind filter = FilterKind::None;
  double cutoff = 0.0;
  int poles = 1;
  int filterLine = 0;
  std::optional<uint32_t> loopStart;
  int loopLine = 0;
  int volume = 64;
  int finetune = 0;   // -8..7
  double peak = 0.9;  // largest sample value as a fraction of full scale
};

struct Cell {
  uint8_t note = 0;    // octave * 16 + semitone, 0 = none
  uint8_t sample = 0;  // 0 = none
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct Pattern {
  bool defined = false;
  int line = 0;
  std::vector<Cell> cells;    // 64 rows * channels
  std::vector<int> rowLines;  // source line of each row, 0 where the row was left empty
};

struct Score {
  std::string title;
  bool hasTitle = false;
  Layout layout = Layout::MK;
  bool hasLayout = false;
  int channels = 4;
  int sampleSlots = 31;
  std::vector<Instrument> instruments = std::vector<Instrument>(31);  // slot i = sample i + 1
  std::vector<Pattern> patterns = std::vector<Pattern>(128);
  std::vector<uint8_t> order;
  int orderLine = 0;
};

// Limits of the loader the module is built for.
struct Limits {
  int maxPatterns = 128;
  int maxSampleWords = 31413;
};

constexpr int kRows = 64;

// Parses a score. On failure returns false and sets error to "file:line: what is wrong".
bool ParseScore(const std::string& text, const std::string& fileName, Score& score, std::string& error);

}  // namespace songc
