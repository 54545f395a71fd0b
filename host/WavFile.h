#pragma once
// A WAV file of 16-bit stereo frames at 48000 Hz, written as the frames come. The header
// of a file (not of the standard output stream) tells the length written so far after
// every Write (once a shown frame), so a run that is killed still leaves a file that
// plays and announces all but its last frame's sound at most.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class WavFile {
public:
  static constexpr uint32_t kRate = 48000;
  static constexpr uint32_t kFrameBytes = 4;  // left and right, 16 bits each
  static constexpr uint32_t kHeaderBytes = 44;
  // The most frames whose sizes the header's 32-bit fields can still state.
  static constexpr uint64_t kMaxFrames = (0xFFFFFFFFull - (kHeaderBytes - 8)) / kFrameBytes;
  // The path that means standard output: the WAV goes out as a stream, its header saying
  // that the sizes are unknown.
  static constexpr const char* kStandardOutput = "-";

  WavFile() = default;
  ~WavFile();  // closes the file, ignoring errors; call Close to hear of them
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // Creates (or truncates) `path` and writes the header. `expectedFrames`, when not 0, is
  // checked against kMaxFrames first, and nothing is created if it is too long. On failure
  // `error` is one line: "cannot create PATH: reason".
  bool Open(const std::string& path, std::string& error, uint64_t expectedFrames = 0);
  // Appends `count` frames (left, right interleaved) and updates the header's sizes.
  // On failure `error` is "cannot write PATH: reason"; the file then stays as it was.
  bool Write(const int16_t* frames, size_t count, std::string& error);
  // Closes the file; false with `error` set when that fails.
  bool Close(std::string& error);
  // Closes the file if it is open and removes what Open made, closed or not: for a run
  // that failed before it had anything to write.
  void Discard();

  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Frames() const { return frames_; }
  const std::string& Path() const { return path_; }

private:
  bool Fail(std::string& error, const std::string& what, int code);
  bool PatchSizes(std::string& error);
  int CloseFile();  // 0, or the errno of closing it

  int fd_ = -1;
  bool stream_ = false;
  bool made_ = false;  // Open made the file path_ names
  std::string path_;
  uint64_t frames_ = 0;
  uint8_t* head_ = nullptr;                     // the file's header mapped, where it can be
  std::array<uint8_t, kHeaderBytes> header_{};  // as written, sizes brought up to date
  std::vector<uint8_t> swapped_;                // a big-endian host's frames in the file's order
};

}  // namespace host
