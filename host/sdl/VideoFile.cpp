#include "host/VideoFile.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModule = "intros_video.so";
using OpenFunction = host::VideoFile*(const std::string&, int, std::string&);

// Where the module may be, from the program's own folder: beside it (a build's bin/),
// where an install puts it, and in the build's bin/ for the programs of tests/ and bench/.
std::vector<fs::path> ModulePlaces() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path folder = self.parent_path();
  return {folder / kModule, folder / ".." / "lib" / "intros" / kModule, folder / ".." / "bin" / kModule};
}

// Loaded once and kept: the pictures' encoders live in it until the process ends.
OpenFunction* LoadModule(std::string& why) {
  static OpenFunction* open = nullptr;
  if (open != nullptr) return open;
  for (const fs::path& place : ModulePlaces()) {
    std::error_code ec;
    if (!fs::exists(place, ec)) continue;
    void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* reason = dlerror();
      why = reason != nullptr ? reason : "cannot load " + place.string();
      return nullptr;
    }
    open = reinterpret_cast<OpenFunction*>(dlsym(module, "IntrosOpenVideoFile"));
    if (open == nullptr) why = place.string() + " is not this build's video module";
    return open;
  }
  why = std::string(kModule) + " is not beside the program";
  return nullptr;
}

}  // namespace

std::string VideoContainerList() {
  std::string list;
  for (size_t i = 0; i < kVideoContainers.size(); ++i) {
    if (i > 0) list += i + 1 == kVideoContainers.size() ? " or " : ", ";
    list += "FILE" + std::string(kVideoContainers[i].extension) + " (" + std::string(kVideoContainers[i].codecs) + ")";
  }
  return list;
}

std::unique_ptr<VideoFile> VideoFile::Open(const std::string& path, int scale, std::string& error) {
  if (VideoContainerFor(path) == nullptr) {
    error = "cannot record " + path + ": the file name must be " + VideoContainerList();
    return nullptr;
  }
  if (scale < 1 || scale > kMaxScale) {
    error = "cannot record " + path + ": the picture scale must be 1 to " + std::to_string(kMaxScale);
    return nullptr;
  }
  std::string why;
  OpenFunction* open = LoadModule(why);
  if (open == nullptr) {
    error = "cannot record " + path + ": the video module cannot be loaded (" + why + ")";
    return nullptr;
  }
  return std::unique_ptr<VideoFile>(open(path, scale, error));
}

}  // namespace host
