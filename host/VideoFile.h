#pragma once
// A video file of the show: the shown pictures scaled by whole pixels to the monitor's 4:3
// shape, at the refresh rate, with the sound as heard, encoded and muxed by the system's
// media libraries. Those live in a module of their own (intros_video.so), loaded by the
// first Open, so that a run that does not record never loads them. This header names
// none of their types.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct VideoContainer {
  std::string_view extension;  // lower case, with its dot
  std::string_view codecs;     // what goes in, for messages
};

inline constexpr std::array<VideoContainer, 2> kVideoContainers{{
    {".mp4", "H.264 and AAC"},
    {".webm", "VP9 and Opus"},
}};

// The container a file name asks for by its extension (in any case); null when none.
inline const VideoContainer* VideoContainerFor(std::string_view path) {
  for (const VideoContainer& c : kVideoContainers) {
    if (path.size() <= c.extension.size()) continue;
    const std::string_view end = path.substr(path.size() - c.extension.size());
    bool same = true;
    for (size_t i = 0; i < end.size(); ++i) {
      same =
          same && (end[i] >= 'A' && end[i] <= 'Z' ? static_cast<char>(end[i] - 'A' + 'a') : end[i]) == c.extension[i];
    }
    if (same) return &c;
  }
  return nullptr;
}
// "FILE.mp4 (H.264 and AAC) or FILE.webm (VP9 and Opus)", for the refusal.
std::string VideoContainerList();

class VideoFile {
public:
  static constexpr int kDefaultScale = 4;  // 1280x960
  static constexpr int kMaxScale = 8;
  static constexpr uint32_t kFrameRate = 70;
  static constexpr uint32_t kSoundRate = 48000;

  // The picture is 320N x 240N. The encoders use a fixed number of threads and the file
  // holds nothing that varies, so equal input gives equal bytes on any machine.
  // Null on failure, with `error` one line ("cannot create PATH: reason", the encoder
  // that this build of the libraries lacks, or the module that cannot be loaded); nothing
  // is left behind then.
  static std::unique_ptr<VideoFile> Open(const std::string& path, int scale, std::string& error);
  // Without Close, the file stays as far as it was written, which plays up to its last
  // whole part (a second or so).
  virtual ~VideoFile() = default;
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // The 320x200 RGB picture shown at refresh `refresh` (refreshes count from the start
  // of virtual time and only go up). The recording starts with the first picture; a
  // refresh that brings none (text mode, or a program that missed a retrace) keeps the
  // one before, so the rate stays constant and the sound in step.
  virtual bool Picture(uint64_t refresh, const std::vector<uint8_t>& rgb, std::string& error) = 0;
  // Stereo frames (left, right interleaved) of the mix, the first being frame
  // `firstFrame` of the run at kSoundRate. Frames before the first picture are left out.
  virtual bool Sound(uint64_t firstFrame, const int16_t* frames, size_t count, std::string& error) = 0;
  // Holds the last picture up to and including refresh `lastRefresh`, drains the encoders
  // and writes the file's index. A show that never showed a picture leaves no file.
  virtual bool Close(uint64_t lastRefresh, std::string& error) = 0;

  virtual const std::string& Path() const = 0;

protected:
  VideoFile() = default;
};

}  // namespace host

// The module's one entry point, which Open looks up by this name; the arguments are
// Open's, checked already.
extern "C" host::VideoFile* IntrosOpenVideoFile(const std::string& path, int scale, std::string& error);
