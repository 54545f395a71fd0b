// The page's screen: a canvas that the page keeps at the 4:3 shape, scaled by whole
// pixels, and the keys pressed on the page as set-1 scan codes. Each shown frame hands the
// browser its turn, so the page draws and plays.
#include <emscripten.h>

#include <cstring>

#include "Turns.h"
#include "host/Window.h"

namespace host {
namespace {

// clang-format off
EM_JS(int, PageScreenOpen, (int fullscreen), {
  if (!Module.introsScreen) return 0;
  if (fullscreen) Module.introsScreen.fullscreen(true);
  return 1;
});
// 0x00RRGGBB words, width x height; changed is 0 when they are the picture shown last.
EM_JS(void, PageScreenShow, (const uint32_t* pixels, int width, int height, int changed), {
  Module.introsScreen.show(pixels, width, height, changed);
});
// A key event as make | pressed << 8 | repeated << 9 | character << 16, or -1 when none
// waits.
EM_JS(int, PageScreenKey, (), {
  const k = Module.introsScreen.keys.shift();
  return k === undefined ? -1 : k;
});
// clang-format on

}  // namespace

struct Window::Impl {
  int scale;
  std::vector<uint32_t> shown;  // the picture last shown
  uint64_t turnsSeen = 0;       // the browser's turns by the last Pump
};

std::unique_ptr<Window> Window::Open(const std::string&, int scale, bool fullscreen, std::string& error) {
  if (PageScreenOpen(fullscreen ? 1 : 0) == 0) {
    error = "no page to show it in";
    return nullptr;
  }
  return std::unique_ptr<Window>(new Window(std::make_unique<Impl>(Impl{scale, {}, 0})));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

// The page fits the canvas to itself.
int Window::Scale() const { return impl_->scale; }

void Window::Present(const std::vector<uint32_t>& words, int width, int height) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (words.size() < count) return;
  // The page turns the words into the canvas's bytes off its own thread; a picture that
  // did not change is not drawn again.
  std::vector<uint32_t>& shown = impl_->shown;
  const bool changed = shown.size() != count || std::memcmp(shown.data(), words.data(), count * sizeof(uint32_t)) != 0;
  if (changed) shown.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(count));
  PageScreenShow(shown.data(), width, height, changed ? 1 : 0);
}

void Window::Pump(const KeyHandler& key, const std::function<void()>&, bool repeats) {
  // Once a shown frame at least: the page draws it, and its keys come in.
  if (web::TurnsGiven() == impl_->turnsSeen) web::GiveTurn(0);
  impl_->turnsSeen = web::TurnsGiven();
  for (int k; (k = PageScreenKey()) >= 0;) {
    const bool repeat = ((k >> 9) & 1) != 0;
    if (repeat && !repeats) continue;
    key(static_cast<uint8_t>(k), ((k >> 8) & 1) != 0, static_cast<uint8_t>(k >> 16));
  }
}

}  // namespace host
