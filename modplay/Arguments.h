#pragma once
// modplay's command line: the modules to play and what to do with them.
#include <string>
#include <vector>

#include "Render.h"

namespace modplay {

struct Arguments {
  std::vector<std::string> files;
  std::string wavPath;  // empty: no WAV file
  std::string card;     // empty: the environment's; else a name of --card, in small letters
  bool info = false;
  bool json = false;
  bool headless = false;
  bool legacy = false;  // through the older build of the library
  bool help = false;
  bool version = false;
  RenderRequest request;
};

struct ParsedArguments {
  Arguments arguments;
  std::string error;  // one line; empty when the command line is good
};

// `args` excludes argv[0]. Options take their value as the next word or after '=';
// words after "--" are all files.
ParsedArguments ParseArguments(const std::vector<std::string>& args);

// What a WAV file can hold at most, for messages: "4 GiB, h:mm:ss of 48000 Hz stereo".
std::string WavLimit();

}  // namespace modplay
