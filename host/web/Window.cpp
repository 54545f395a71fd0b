// The page's screen: a canvas that the page keeps at the 4:3 shape, scaled by whole
// pixels, and the keys pressed on the page as set-1 scan codes. Each shown frame hands the
// browser its turn, so the page draws and plays.
#include <emscripten.h>

#include "host/Window.h"

namespace host {
namespace {

// clang-format off
EM_JS(int, PageScreenOpen, (int fullscreen), {
  if (!Module.introsScreen) return 0;
  if (fullscreen) Module.introsScreen.fullscreen(true);
  return 1;
});
EM_JS(void, PageScreenShow, (const uint32_t* words, int width, int height), {
  Module.introsScreen.show(words, width, height);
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
};

std::unique_ptr<Window> Window::Open(const std::string&, int scale, bool fullscreen, std::string& error) {
  if (PageScreenOpen(fullscreen ? 1 : 0) == 0) {
    error = "no page to show it in";
    return nullptr;
  }
  return std::unique_ptr<Window>(new Window(std::make_unique<Impl>(Impl{scale})));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

// The page fits the canvas to itself.
int Window::Scale() const { return impl_->scale; }

void Window::Present(const std::vector<uint32_t>& words, int width, int height) {
  if (words.size() >= static_cast<size_t>(width) * static_cast<size_t>(height)) {
    PageScreenShow(words.data(), width, height);
  }
}

void Window::Pump(const KeyHandler& key, const std::function<void()>&, bool repeats) {
  emscripten_sleep(0);
  for (int k; (k = PageScreenKey()) >= 0;) {
    const bool repeat = ((k >> 9) & 1) != 0;
    if (repeat && !repeats) continue;
    key(static_cast<uint8_t>(k), ((k >> 8) & 1) != 0, static_cast<uint8_t>(k >> 16));
  }
}

}  // namespace host
