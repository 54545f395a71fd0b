// The page's screen: a canvas that the page keeps at the 4:3 shape, scaled by whole
// pixels, and the keys pressed on the page as set-1 scan codes. Each shown frame hands the
// browser its turn, so that the worker the program runs in draws, sends the sound and
// takes the keys the page posted.
#include <emscripten.h>

#include <cstring>
#include <vector>

#include "Turns.h"
#include "host/Picture.h"
#include "host/TextModePicture.h"
#include "host/Window.h"

namespace host {
namespace {

// clang-format off
EM_JS(int, PageScreenOpen, (int fullscreen), {
  if (!Module.introsScreen) return 0;
  if (fullscreen) Module.introsScreen.fullscreen(true);
  return 1;
});
// A picture of width x height, `size` bytes: the text screen's 0x00RRGGBB words, or mode
// 13h's 256 palette entries as the canvas's R, G, B, A bytes followed by its indices;
// changed is 0 when it is the picture handed over last.
EM_JS(void, PageScreenShow, (const uint8_t* bytes, int size, int width, int height, int changed), {
  Module.introsScreen.show(bytes, size, width, height, changed);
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
  std::vector<uint8_t> shown;   // the picture handed to the page last, as PageScreenShow takes it
  uint64_t turnsSeen = 0;       // the browser's turns by the last Pump
  std::vector<uint32_t> words;  // the text screen as painted

  // Hands the page the picture made of `first` and then `second`, and whether it changed.
  void Show(const void* first, size_t firstSize, const void* second, size_t secondSize, int width, int height) {
    const bool changed = shown.size() != firstSize + secondSize || std::memcmp(shown.data(), first, firstSize) != 0 ||
                         std::memcmp(shown.data() + firstSize, second, secondSize) != 0;
    if (changed) {
      shown.resize(firstSize + secondSize);
      std::memcpy(shown.data(), first, firstSize);
      std::memcpy(shown.data() + firstSize, second, secondSize);
    }
    PageScreenShow(shown.data(), static_cast<int>(shown.size()), width, height, changed ? 1 : 0);
  }
};

std::unique_ptr<Window> Window::Open(const std::string&, int scale, bool fullscreen, std::string& error) {
  if (PageScreenOpen(fullscreen ? 1 : 0) == 0) {
    error = "no page to show it in";
    return nullptr;
  }
  return std::unique_ptr<Window>(new Window(std::make_unique<Impl>(Impl{scale, {}, 0, {}})));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

// The page fits the canvas to itself.
int Window::Scale() const { return impl_->scale; }

// The painter turns the picture into the canvas's bytes at the browser's refresh, once for
// however many frames showed it; one that did not change is not drawn again.
void Window::Present(int width, int height, const Painter& paint) {
  const bool text = width == kTextPictureWidth && height == kTextPictureHeight;
  if (!text && (width != kPictureWidth || height != kPictureHeight)) return;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint32_t>& words = impl_->words;
  words.resize(count);
  paint(Canvas{words.data(), static_cast<size_t>(width), false, false});
  impl_->Show(words.data(), count * sizeof(uint32_t), words.data(), 0, width, height);
}

void Window::ShowGraphics(const uint8_t* graphics, const std::array<pc::DacEntry, 256>& dac) {
  std::array<uint32_t, 256> palette;
  for (size_t i = 0; i < palette.size(); ++i) {
    palette[i] = 0xFF000000u | static_cast<uint32_t>(Expand6(dac[i].blue)) << 16 |
                 static_cast<uint32_t>(Expand6(dac[i].green)) << 8 | Expand6(dac[i].red);
  }
  impl_->Show(palette.data(), sizeof(palette), graphics, static_cast<size_t>(kPictureWidth) * kPictureHeight,
              kPictureWidth, kPictureHeight);
}

void Window::ShowText(const TextView& view) {
  Present(kTextPictureWidth, kTextPictureHeight,
          [&view](const Canvas& c) { TextModeWords(view, c.words, c.pitch, c.shared); });
}

double Window::DisplayThreadSeconds() const { return -1; }
uint64_t Window::FramesNotShown() const { return 0; }

void Window::Pump(const KeyHandler& key, const std::function<void()>&, bool repeats) {
  // Once a shown frame at least: the painter draws it, and the page's keys come in.
  if (web::TurnsGiven() == impl_->turnsSeen) web::GiveTurn(0);
  impl_->turnsSeen = web::TurnsGiven();
  for (int k; (k = PageScreenKey()) >= 0;) {
    const bool repeat = ((k >> 9) & 1) != 0;
    if (repeat && !repeats) continue;
    key(static_cast<uint8_t>(k), ((k >> 8) & 1) != 0, static_cast<uint8_t>(k >> 16));
  }
}

}  // namespace host
