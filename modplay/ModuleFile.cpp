#include "ModuleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace modplay {
namespace {

class FileHandle {
public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Fd() const { return fd_; }

private:
  int fd_;
};

}  // namespace

bool ReadModuleFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  // Without waiting: opening a pipe would otherwise wait for a writer.
  const FileHandle file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Fd() < 0) {
    error = std::string("cannot open the file: ") + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(file.Fd(), &info) != 0) {
    error = std::string("cannot read the file: ") + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "is a folder, not a module file";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "is not a regular file (a device, a pipe or a socket), not a module file";
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxModuleBytes) {
    error = "is " + std::to_string(info.st_size) + " bytes, larger than any module can be (" +
            std::to_string(kMaxModuleBytes >> 20) + " MiB at most)";
    return false;
  }
  // Read to its end, not to its stated size, but never past the limit: a file that
  // grows meanwhile is cut off there, not followed.
  bytes.clear();
  size_t got = 0;
  while (got <= kMaxModuleBytes) {
    bytes.resize(std::min(kMaxModuleBytes + 1, std::max<size_t>(2 * got, static_cast<size_t>(info.st_size) + 1)));
    const ssize_t n = read(file.Fd(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("cannot read the file: ") + std::strerror(errno);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kMaxModuleBytes) {
    error = "is larger than any module can be (" + std::to_string(kMaxModuleBytes >> 20) + " MiB at most)";
    bytes.clear();
    return false;
  }
  bytes.resize(got);
  return true;
}

}  // namespace modplay
