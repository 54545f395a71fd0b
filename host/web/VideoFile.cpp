// A page has no media libraries to encode with: the web build records no video, and says
// so when asked.
#include "host/VideoFile.h"

namespace host {

struct VideoFile::Impl {
  std::string path;
};

const VideoContainer* VideoContainerFor(std::string_view) { return nullptr; }

std::string VideoContainerList() { return "recorded by a native build: the web build records no video"; }

std::unique_ptr<VideoFile> VideoFile::Open(const std::string& path, int, bool, std::string& error) {
  error = "cannot record " + path + ": the web build records no video";
  return nullptr;
}

VideoFile::VideoFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoFile::~VideoFile() = default;
bool VideoFile::Picture(uint64_t, const std::vector<uint8_t>&, std::string&) { return false; }
bool VideoFile::Sound(uint64_t, const int16_t*, size_t, std::string&) { return false; }
bool VideoFile::Close(uint64_t, std::string&) { return false; }
const std::string& VideoFile::Path() const { return impl_->path; }

}  // namespace host
