#pragma once
// Where the sound as heard goes: a WAV file, the host's audio device, either or both. The
// programs' run and modplay hand it the same mix, so both write the same kind of file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "AudioOut.h"
#include "WavFile.h"

namespace host {

class SoundOutput {
public:
  WavFile wav;                      // not open: no file
  std::unique_ptr<AudioOut> audio;  // null: no live sound

  bool Any() const { return wav.IsOpen() || audio != nullptr; }

  // `count` stereo frames to the file and the device. False with `error` when the file
  // cannot take them; the device gets them all the same.
  bool Deliver(const int16_t* frames, size_t count, std::string& error);

  // At the end: lets the queue play out, closes the device and then the file. False with
  // `error` when closing the file fails. `underruns` is the line to tell when the device's
  // queue ran dry or the card reached the producer (`reached` times), else empty.
  bool Finish(uint64_t reached, std::string& error, std::string& underruns);
};

// "N underruns (...)" with what ran dry how often; empty when both counts are 0.
std::string UnderrunReport(uint64_t dry, uint64_t reached);

}  // namespace host
