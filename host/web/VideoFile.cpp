// A page has no media libraries to encode with: the web build records no video, and says
// so when asked.
#include "host/VideoFile.h"

namespace host {

std::string VideoContainerList() { return "recorded by a native build: the web build records no video"; }

std::unique_ptr<VideoFile> VideoFile::Open(const std::string& path, int, std::string& error) {
  error = "cannot record " + path + ": the web build records no video";
  return nullptr;
}

}  // namespace host
