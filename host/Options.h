#pragma once
// The host's own command-line options, parsed apart from everything else so that the
// program still gets its plain words.
#include <cstdint>
#include <string>
#include <vector>

#include "Keys.h"
#include "VideoFile.h"

namespace host {

struct Options {
  bool headless = false;
  bool fullscreen = false;
  bool help = false;
  bool version = false;
  bool stats = false;  // tell at exit how fast the run went and what it cost
  int scale = 3;
  uint32_t frames = 0;     // 0: run until the program ends by itself
  std::string captureDir;  // empty: no capture
  uint32_t captureEvery = 1;
  std::string card;                           // empty: the environment as it is
  std::string wavPath;                        // empty: no WAV file
  std::string hardwareNotesPath;              // empty: the devices' notes are only counted
  std::string videoPath;                      // empty: no video file
  int videoScale = VideoFile::kDefaultScale;  // the video's picture is this many times 320x240
  bool seedGiven = false;
  uint32_t seed = 0;
  uint32_t memoryKb = 0;               // conventional memory the program sees; 0: the full 640 KB
  std::vector<KeyEvent> keys;          // ordered by frame, then as given
  std::vector<std::string> arguments;  // the program's own words
};

struct ParseResult {
  Options options;
  std::string error;  // one line; empty when the options are good
};

// One command-line word that starts with a dash: "--name=value" splits at the first '=';
// any other word is a name with no value of its own.
struct OptionWord {
  std::string name;
  std::string value;
  bool inlineValue = false;
};
OptionWord SplitOptionWord(const std::string& word);

// Why the word after `option` cannot be its value: it is another option ("--wav --wav X"
// would make a file named --wav). Empty when it can be; a value that begins with -- is
// still given as option=value.
std::string OptionAsValue(const std::string& option, const std::string& value);

// args excludes argv[0]. Words after "--" all belong to the program.
ParseResult ParseOptions(const std::vector<std::string>& args);

// Why `name` is not a card that --card can take (one line), or empty when it is one.
std::string CardError(const std::string& name);

// The --help text, ending in a line break.
std::string Usage(const std::string& program, const std::string& summary);

}  // namespace host
