#pragma once
// Reads a video file back with the media libraries, for the tests: what streams it has,
// the pictures asked for as 8-bit RGB, and all of its sound.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::testing {

struct VideoRead {
  std::string error;  // empty when the file was read to its end
  int videoStreams = 0, audioStreams = 0;
  std::string videoCodec, audioCodec;  // "h264", "aac", ...
  int width = 0, height = 0;
  double frameRate = 0;  // the video stream's average rate
  int sampleRate = 0, channels = 0;
  // Decoded pictures in order, and the number each one is stamped with: its time after the
  // first picture's, times the frame rate, rounded.
  std::vector<int64_t> pictureNumbers;
  std::vector<std::vector<uint8_t>> pictures;  // RGB, for the indexes asked for; else empty
  std::vector<float> sound;                    // left and right interleaved, -1..1
};

// `keep` lists the indexes of the decoded pictures to convert to RGB.
VideoRead ReadVideo(const std::string& path, const std::vector<size_t>& keep);

// The mean of each colour component over an RGB picture.
std::array<double, 3> MeanColour(const std::vector<uint8_t>& rgb);

// The first stereo frame whose left sample reaches `level` in size; the count when none.
size_t FirstLoud(const std::vector<float>& sound, float level);

}  // namespace host::testing
