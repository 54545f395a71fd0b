#include "WavFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "FileHead.h"

namespace host {
namespace {

// Low byte first; bits above the 16th are dropped.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// Writes all of `size` bytes at `offset`, or where a stream is for kAtTheEnd; 0 on
// success, else the errno.
constexpr off_t kAtTheEnd = -1;
int WriteAt(int fd, const uint8_t* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = offset == kAtTheEnd ? write(fd, data, size) : pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<size_t>(n);
    if (offset != kAtTheEnd) offset += n;
  }
  return 0;
}

// `p` is 4-byte aligned (the mapping starts a page).
void StoreLe32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native != std::endian::little) {
    v = v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
  }
  __atomic_store_n(reinterpret_cast<uint32_t*>(p), v, __ATOMIC_RELEASE);
}

std::string TooLong(uint64_t frames) {
  return std::to_string(frames) + " frames is more than a WAV file can hold (" + std::to_string(WavFile::kMaxFrames) +
         ")";
}

}  // namespace

WavFile::~WavFile() { CloseFile(); }

int WavFile::CloseFile() {
  UnmapFileHead(head_, kHeaderBytes);
  head_ = nullptr;
  const int fd = fd_;
  fd_ = -1;
  return fd >= 0 && close(fd) != 0 ? errno : 0;
}

bool WavFile::Fail(std::string& error, const std::string& what, int code) {
  error = what + " " + (stream_ ? std::string("standard output") : path_) + ": " + std::strerror(code);
  return false;
}

bool WavFile::Open(const std::string& path, std::string& error, uint64_t expectedFrames) {
  CloseFile();
  path_ = path;
  frames_ = 0;
  made_ = false;
  if (expectedFrames > kMaxFrames) {
    error = "cannot create " + path + ": " + TooLong(expectedFrames);
    return false;
  }
  stream_ = path == kStandardOutput;
  if (stream_) {
    fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  } else {
    // Read as well as write, so that the header can be mapped; a file only we may write
    // to is still taken, its header then written in place.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno == EACCES) fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd_ < 0) return Fail(error, "cannot create", errno);
  made_ = !stream_;

  std::array<uint8_t, kHeaderBytes>& h = header_;
  h = {};
  std::memcpy(&h[0], "RIFF", 4);
  // On a stream the sizes cannot be told later: the largest there are stand for unknown,
  // as sound tools write them to a pipe.
  Put32(&h[4], stream_ ? 0xFFFFFFFF : kHeaderBytes - 8);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  Put32(&h[16], 16);  // the format chunk's size
  Put16(&h[20], 1);   // integer samples
  Put16(&h[22], 2);
  Put32(&h[24], kRate);
  Put32(&h[28], kRate * kFrameBytes);
  Put16(&h[32], kFrameBytes);
  Put16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  Put32(&h[40], stream_ ? 0xFFFFFFFF : 0);
  const int code = WriteAt(fd_, h.data(), h.size(), stream_ ? kAtTheEnd : 0);
  if (code != 0) return Fail(error, "cannot write", code);
  if (!stream_) head_ = MapFileHead(fd_, kHeaderBytes);
  return true;
}

void WavFile::Discard() {
  CloseFile();
  if (made_) unlink(path_.c_str());
  made_ = false;
}

bool WavFile::PatchSizes(std::string& error) {
  const uint32_t data = static_cast<uint32_t>(frames_ * kFrameBytes);
  Put32(&header_[4], data + kHeaderBytes - 8);
  Put32(&header_[40], data);
  if (head_ != nullptr) {
    // Each size in one aligned store, the whole file's first, so that a run killed at any
    // moment leaves sizes that are whole and announce no more than the data written.
    StoreLe32(head_ + 4, data + kHeaderBytes - 8);
    StoreLe32(head_ + 40, data);
    return true;
  }
  // Both sizes in one write, with the unchanged bytes between them.
  const int code = WriteAt(fd_, &header_[4], kHeaderBytes - 4, 4);
  return code == 0 || Fail(error, "cannot write", code);
}

bool WavFile::Write(const int16_t* frames, size_t count, std::string& error) {
  if (fd_ < 0) {
    error = "cannot write " + path_ + ": not open";
    return false;
  }
  if (count == 0) return true;
  if (count > kMaxFrames - frames_) {
    error = "cannot write " + path_ + ": " + TooLong(frames_ + count);
    return false;
  }
  // Little-endian on disk whatever the host's order: on a little-endian host the frames
  // go out as they are.
  const uint8_t* data = reinterpret_cast<const uint8_t*>(frames);
  const size_t size = count * kFrameBytes;
  if constexpr (std::endian::native != std::endian::little) {
    swapped_.resize(size);
    for (size_t i = 0; i < count * 2; ++i) Put16(&swapped_[2 * i], static_cast<uint16_t>(frames[i]));
    data = swapped_.data();
  }
  if (stream_) {
    if (const int code = WriteAt(fd_, data, size, kAtTheEnd); code != 0) {
      return Fail(error, "cannot write", code);
    }
    frames_ += count;
    return true;
  }
  const off_t end = static_cast<off_t>(kHeaderBytes + frames_ * kFrameBytes);
  if (const int code = WriteAt(fd_, data, size, end); code != 0) {
    // What got through is cut off again, so the file stays whole frames as the header says.
    [[maybe_unused]] const int cut = ftruncate(fd_, end);  // at best: the write's reason is the one to tell
    return Fail(error, "cannot write", code);
  }
  frames_ += count;
  return PatchSizes(error);
}

bool WavFile::Close(std::string& error) {
  const int code = CloseFile();
  return code == 0 || Fail(error, "cannot write", code);
}

}  // namespace host
