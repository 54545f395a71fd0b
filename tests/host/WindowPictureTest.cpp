// What the window shows, read back from a virtual X display of its own (Xvfb): each
// window pixel is the picture's pixel nearest its centre, through either way of drawing.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "common/RunProgram.h"
#include "host/Picture.h"
#include "host/Window.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Quoted;

// Every pixel a colour of its own position.
std::vector<uint32_t> Pattern(int width, int height) {
  std::vector<uint32_t> words(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      words[static_cast<size_t>(y) * width + x] =
          static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(y & 0xFF) << 8 | (x >> 8) << 6 | (y >> 8) << 7;
    }
  }
  return words;
}

::Window Find(Display* display, ::Window parent, const char* name) {
  ::Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) && title != nullptr) {
      if (std::string(title) == name) found = children[i];
      XFree(title);
    }
    if (found == 0) found = Find(display, children[i], name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Window pixels that are not the nearest picture pixel, and the first of them.
struct Mismatch {
  long count = 0;
  std::string first;
};

Mismatch Compare(Display* display, ::Window window, const std::vector<uint32_t>& words, int width, int height) {
  XWindowAttributes a{};
  XGetWindowAttributes(display, window, &a);
  Mismatch m;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return {1, "no image"};
  // A 4:3 window: the picture fills it.
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      // A centre on the line between two picture pixels may take either.
      const int fx = (2 * x + 1) * width, fy = (2 * y + 1) * height;
      const int sx = fx / (2 * a.width), sy = fy / (2 * a.height);
      const int ox = fx % (2 * a.width) == 0 && sx > 0 ? sx - 1 : sx;
      const int oy = fy % (2 * a.height) == 0 && sy > 0 ? sy - 1 : sy;
      const uint32_t got = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
      bool near = false;
      for (const int px : {sx, ox}) {
        for (const int py : {sy, oy}) near = near || got == words[static_cast<size_t>(py) * width + px];
      }
      if (!near && m.count++ == 0) {
        m.first = "at " + std::to_string(x) + "," + std::to_string(y) + " of " + std::to_string(a.width) + "x" +
                  std::to_string(a.height);
      }
    }
  }
  XDestroyImage(image);
  return m;
}

class WindowPicture : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::system("command -v Xvfb >/dev/null") != 0) GTEST_SKIP() << "needs Xvfb";
    dir_ = Scratch("window_picture");
    const fs::path number = fs::path(dir_) / "display";
    const std::string start = "Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>" + Quoted(number) +
                              " >/dev/null 2>&1 & echo $! >" + Quoted(fs::path(dir_) / "xvfb.pid");
    ASSERT_EQ(std::system(start.c_str()), 0);
    xvfb_ = std::stoi(ReadAll((fs::path(dir_) / "xvfb.pid").string()));
    for (int i = 0; i < 400 && ReadAll(number.string()).find('\n') == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string n = ReadAll(number.string());
    ASSERT_NE(n.find('\n'), std::string::npos);
    setenv("DISPLAY", (":" + n.substr(0, n.find('\n'))).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SDL_RENDER_DRIVER");
    if (xvfb_ > 0) kill(xvfb_, SIGTERM);
  }
  std::string dir_;
  int xvfb_ = 0;
};

// Under Xvfb GL is Mesa's software rasterizer, so by default the X server scales; a
// renderer named in SDL_RENDER_DRIVER is kept.
TEST_F(WindowPicture, EachPixelIsThePicturePixelNearestItsCentre) {
  for (const char* renderer : {"", "opengl"}) {
    SCOPED_TRACE(*renderer ? renderer : "default");
    setenv("SDL_RENDER_DRIVER", renderer, 1);
    std::string error;
    auto window = host::Window::Open("window_picture", 3, false, error);
    ASSERT_NE(window, nullptr) << error;
    SDL_Window* sdl = nullptr;
    for (Uint32 id = 1; id < 100 && sdl == nullptr; ++id) sdl = SDL_GetWindowFromID(id);
    ASSERT_NE(sdl, nullptr);
#if defined(INTROS_WINDOW_XRENDER)
    EXPECT_EQ(SDL_GetRenderer(sdl) == nullptr, *renderer == '\0') << "drawn the other way";
#endif
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const ::Window shown = Find(display, DefaultRootWindow(display), "window_picture");
    ASSERT_NE(shown, 0u);
    for (const auto& [width, height] : {std::pair{320, 200}, std::pair{640, 400}}) {
      const std::vector<uint32_t> words = Pattern(width, height);
      Mismatch m{1, "never shown"};
      // The server takes the picture in its own time.
      for (int tries = 0; tries < 40 && m.count != 0; ++tries) {
        window->Present(width, height, [&words, width = width, height = height](const host::Window::Canvas& c) {
          for (int y = 0; y < height; ++y)
            std::copy_n(&words[static_cast<size_t>(y) * width], width, c.words + y * c.pitch);
        });
        window->Pump([](uint8_t, bool, uint8_t) {}, [] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m = Compare(display, shown, words, width, height);
      }
      EXPECT_EQ(m.count, 0) << width << "x" << height << ": first " << m.first;
    }
    // Mode 13h pictures as a run shows them, each painted into whichever buffer the window
    // hands out and only where that buffer's last picture differs: the last is shown whole.
    std::vector<uint8_t> memory(320 * 200);
    std::array<pc::DacEntry, 256> dac{};
    for (size_t i = 0; i < dac.size(); ++i) dac[i] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 4), 20};
    for (int step = 0; step < 5; ++step) {
      // A band moving down, so that each buffer misses some of the rows changed since.
      for (size_t p = 0; p < memory.size(); ++p)
        memory[p] = static_cast<uint8_t>(p / 320 / 40 == static_cast<size_t>(step) ? p : 7);
      window->ShowGraphics(memory.data(), dac);
      window->Pump([](uint8_t, bool, uint8_t) {}, [] {});
    }
    std::vector<uint32_t> words;
    host::PictureWords(memory.data(), dac, words);
    Mismatch m{1, "never shown"};
    for (int tries = 0; tries < 40 && m.count != 0; ++tries) {
      window->ShowGraphics(memory.data(), dac);
      window->Pump([](uint8_t, bool, uint8_t) {}, [] {});
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      m = Compare(display, shown, words, 320, 200);
    }
    EXPECT_EQ(m.count, 0) << "painted in part: first " << m.first;
    XCloseDisplay(display);
  }
}

}  // namespace
