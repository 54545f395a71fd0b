#include "host/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include "Latest.h"
#endif

#include "OutsideLeaks.h"
#include "host/AroundCache.h"
#include "host/Picture.h"
#include "host/Sleep.h"
#include "host/TextModePicture.h"

namespace host {
namespace {

struct HostKeyCode {
  SDL_Scancode scancode;
  uint8_t make;     // set 1
  uint8_t plain;    // character without Shift; 0 for none
  uint8_t shifted;  // character with Shift (US layout)
};

constexpr HostKeyCode kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 27, 27},
    {SDL_SCANCODE_1, 0x02, '1', '!'},
    {SDL_SCANCODE_2, 0x03, '2', '@'},
    {SDL_SCANCODE_3, 0x04, '3', '#'},
    {SDL_SCANCODE_4, 0x05, '4', '$'},
    {SDL_SCANCODE_5, 0x06, '5', '%'},
    {SDL_SCANCODE_6, 0x07, '6', '^'},
    {SDL_SCANCODE_7, 0x08, '7', '&'},
    {SDL_SCANCODE_8, 0x09, '8', '*'},
    {SDL_SCANCODE_9, 0x0A, '9', '('},
    {SDL_SCANCODE_0, 0x0B, '0', ')'},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_'},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+'},
    {SDL_SCANCODE_BACKSPACE, 0x0E, 8, 8},
    {SDL_SCANCODE_TAB, 0x0F, 9, 0},
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q'},
    {SDL_SCANCODE_W, 0x11, 'w', 'W'},
    {SDL_SCANCODE_E, 0x12, 'e', 'E'},
    {SDL_SCANCODE_R, 0x13, 'r', 'R'},
    {SDL_SCANCODE_T, 0x14, 't', 'T'},
    {SDL_SCANCODE_Y, 0x15, 'y', 'Y'},
    {SDL_SCANCODE_U, 0x16, 'u', 'U'},
    {SDL_SCANCODE_I, 0x17, 'i', 'I'},
    {SDL_SCANCODE_O, 0x18, 'o', 'O'},
    {SDL_SCANCODE_P, 0x19, 'p', 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{'},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}'},
    {SDL_SCANCODE_RETURN, 0x1C, 13, 13},
    {SDL_SCANCODE_KP_ENTER, 0x1C, 13, 13},
    {SDL_SCANCODE_A, 0x1E, 'a', 'A'},
    {SDL_SCANCODE_S, 0x1F, 's', 'S'},
    {SDL_SCANCODE_D, 0x20, 'd', 'D'},
    {SDL_SCANCODE_F, 0x21, 'f', 'F'},
    {SDL_SCANCODE_G, 0x22, 'g', 'G'},
    {SDL_SCANCODE_H, 0x23, 'h', 'H'},
    {SDL_SCANCODE_J, 0x24, 'j', 'J'},
    {SDL_SCANCODE_K, 0x25, 'k', 'K'},
    {SDL_SCANCODE_L, 0x26, 'l', 'L'},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"'},
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~'},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|'},
    {SDL_SCANCODE_Z, 0x2C, 'z', 'Z'},
    {SDL_SCANCODE_X, 0x2D, 'x', 'X'},
    {SDL_SCANCODE_C, 0x2E, 'c', 'C'},
    {SDL_SCANCODE_V, 0x2F, 'v', 'V'},
    {SDL_SCANCODE_B, 0x30, 'b', 'B'},
    {SDL_SCANCODE_N, 0x31, 'n', 'N'},
    {SDL_SCANCODE_M, 0x32, 'm', 'M'},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<'},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>'},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?'},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, '/', '/'},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, '*', '*'},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' '},
    {SDL_SCANCODE_F1, 0x3B, 0, 0},
    {SDL_SCANCODE_F2, 0x3C, 0, 0},
    {SDL_SCANCODE_F3, 0x3D, 0, 0},
    {SDL_SCANCODE_F4, 0x3E, 0, 0},
    {SDL_SCANCODE_F5, 0x3F, 0, 0},
    {SDL_SCANCODE_F6, 0x40, 0, 0},
    {SDL_SCANCODE_F7, 0x41, 0, 0},
    {SDL_SCANCODE_F8, 0x42, 0, 0},
    {SDL_SCANCODE_F9, 0x43, 0, 0},
    {SDL_SCANCODE_F10, 0x44, 0, 0},
    {SDL_SCANCODE_HOME, 0x47, 0, 0},
    {SDL_SCANCODE_KP_7, 0x47, 0, 0},
    {SDL_SCANCODE_UP, 0x48, 0, 0},
    {SDL_SCANCODE_KP_8, 0x48, 0, 0},
    {SDL_SCANCODE_PAGEUP, 0x49, 0, 0},
    {SDL_SCANCODE_KP_9, 0x49, 0, 0},
    {SDL_SCANCODE_KP_MINUS, 0x4A, '-', '-'},
    {SDL_SCANCODE_LEFT, 0x4B, 0, 0},
    {SDL_SCANCODE_KP_4, 0x4B, 0, 0},
    {SDL_SCANCODE_KP_5, 0x4C, 0, 0},
    {SDL_SCANCODE_RIGHT, 0x4D, 0, 0},
    {SDL_SCANCODE_KP_6, 0x4D, 0, 0},
    {SDL_SCANCODE_KP_PLUS, 0x4E, '+', '+'},
    {SDL_SCANCODE_END, 0x4F, 0, 0},
    {SDL_SCANCODE_KP_1, 0x4F, 0, 0},
    {SDL_SCANCODE_DOWN, 0x50, 0, 0},
    {SDL_SCANCODE_KP_2, 0x50, 0, 0},
    {SDL_SCANCODE_PAGEDOWN, 0x51, 0, 0},
    {SDL_SCANCODE_KP_3, 0x51, 0, 0},
    {SDL_SCANCODE_INSERT, 0x52, 0, 0},
    {SDL_SCANCODE_KP_0, 0x52, 0, 0},
    {SDL_SCANCODE_DELETE, 0x53, 0, 0},
    {SDL_SCANCODE_KP_PERIOD, 0x53, 0, 0},
    {SDL_SCANCODE_F11, 0x57, 0, 0},
    {SDL_SCANCODE_F12, 0x58, 0, 0},
    // Shifts and locks reach port 60h; the keyboard model keeps them out of the buffer.
    {SDL_SCANCODE_LCTRL, 0x1D, 0, 0},
    {SDL_SCANCODE_RCTRL, 0x1D, 0, 0},
    {SDL_SCANCODE_LSHIFT, 0x2A, 0, 0},
    {SDL_SCANCODE_RSHIFT, 0x36, 0, 0},
    {SDL_SCANCODE_LALT, 0x38, 0, 0},
    {SDL_SCANCODE_RALT, 0x38, 0, 0},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0, 0},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 0, 0},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, 0, 0},
};

const HostKeyCode* Find(SDL_Scancode s) {
  for (const HostKeyCode& k : kKeys) {
    if (k.scancode == s) return &k;
  }
  return nullptr;
}

uint8_t CharacterOf(const HostKeyCode& k, uint16_t mod) {
  if (mod & KMOD_ALT) return 0;  // the BIOS gives Alt combinations no character
  if (mod & KMOD_CTRL) {
    if (k.plain >= 'a' && k.plain <= 'z') return static_cast<uint8_t>(k.plain - 'a' + 1);
    return k.plain == 13 || k.plain == 27 || k.plain == 8 ? k.plain : 0;
  }
  bool shift = (mod & KMOD_SHIFT) != 0;
  if ((mod & KMOD_CAPS) && k.plain >= 'a' && k.plain <= 'z') shift = !shift;
  return shift ? k.shifted : k.plain;
}

// SDL's own choice of driver ends, with nothing to show on, in ones that draw nowhere;
// those count as no display unless the user names one in SDL_VIDEODRIVER.
bool StartVideo(std::string& error) {
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  if (wanted != nullptr && *wanted != '\0') {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    error = SDL_GetError();
    return false;
  }
  const char* runtimeDir = SDL_getenv("XDG_RUNTIME_DIR");
  error.clear();  // none to name: plainly no display
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (SDL_strcmp(name, "offscreen") == 0 || SDL_strcmp(name, "dummy") == 0 || SDL_strcmp(name, "evdev") == 0) {
      continue;
    }
    // Without a runtime folder there is no compositor to reach, and the client library
    // would say so on standard error.
    if (SDL_strcmp(name, "wayland") == 0 && (runtimeDir == nullptr || *runtimeDir == '\0')) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  }
  return false;
}

// A window destroyed from outside (by a tool, with no window manager to ask it to
// close) makes the next request that draws in it fail, and Xlib's own handler of that
// error ends the process. These turn such errors into a close request.
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_X11)
XID watchedWindow = 0;   // 0: none
XID watchedPicture = 0;  // the window's render picture, which goes with it
Display* watchedDisplay = nullptr;
// Set by the handler on whichever thread met the error: the display thread's, for its own
// connection's requests.
std::atomic<bool> watchedWindowGone{false};
XErrorHandler previousErrorHandler = nullptr;

int OnXError(Display* display, XErrorEvent* e) {
  if (watchedWindow != 0 &&
      (e->resourceid == watchedWindow || (watchedPicture != 0 && e->resourceid == watchedPicture))) {
    watchedWindowGone = true;
    return 0;
  }
  // Once it is gone, SDL's walk up from it (after a fullscreen toggle) asks about parents
  // it never got, whose ids are whatever was left in its variables.
  if (watchedWindow != 0 && watchedWindowGone && e->error_code == BadWindow) return 0;
  return previousErrorHandler != nullptr ? previousErrorHandler(display, e) : 0;
}
#endif

// The largest 4:3 area that fits a w x h output, centred.
SDL_Rect PictureArea(int w, int h) {
  SDL_Rect area{0, 0, w, h};
  if (w * 3 > h * 4) {
    area.w = h * 4 / 3;
    area.x = (w - area.w) / 2;
  } else {
    area.h = w * 3 / 4;
    area.y = (h - area.h) / 2;
  }
  return area;
}

#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
// True when SDL's renderer draws on the processor: its own software renderer, or GL
// through a software rasterizer, whose hand-over of each frame (the upload, the waits for
// its threads, the swap) costs the program's thread several times the X server's scaling.
bool DrawnInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  if (info.name == nullptr || std::strncmp(info.name, "opengl", 6) != 0) return false;
  constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  const char* name = reinterpret_cast<const char*>(getString(kGlRenderer));
  if (name == nullptr) return false;
  return std::strstr(name, "llvmpipe") != nullptr || std::strstr(name, "softpipe") != nullptr ||
         std::strstr(name, "Software Rasterizer") != nullptr;
}

bool attachFailed = false;
int OnAttachError(Display*, XErrorEvent*) {
  attachFailed = true;
  return 0;
}

// The picture handed to the X server through shared memory, which scales it into the
// window with the render extension, on a connection to the server of its own, which only
// the display thread uses once it runs. Each size has two segments, written in turn: the
// server has long read the older one, and the events it sends when done with every other
// put tell so without a round trip per frame.
class ServerScaled {
public:
  // nullptr where the server lacks shared memory or the render extension.
  static std::unique_ptr<ServerScaled> Open(SDL_Window* sdlWindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (display == nullptr) return nullptr;
    auto s = std::unique_ptr<ServerScaled>(new ServerScaled(display, info.info.x11.window));
    int event = 0, error = 0;
    if (!XShmQueryExtension(display) || !XRenderQueryExtension(display, &event, &error)) return nullptr;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, s->window_, &attributes)) return nullptr;
    XRenderPictFormat* format = XRenderFindVisualFormat(display, attributes.visual);
    if (format == nullptr || attributes.depth != 24) return nullptr;
    if (!s->picture_.Make(*s, attributes, format, 320, 200) || !s->text_.Make(*s, attributes, format, 640, 400)) {
      return nullptr;
    }
    s->target_ = XRenderCreatePicture(display, s->window_, format, 0, nullptr);
    XRenderColor black{0, 0, 0, 0xFFFF};
    s->black_ = XRenderCreateSolidFill(display, &black);
    return s;
  }

  ~ServerScaled() {
    // The window's picture went with a window destroyed from outside.
    if (target_ != 0 && !watchedWindowGone) XRenderFreePicture(display_, target_);
    if (black_ != 0) XRenderFreePicture(display_, black_);
    picture_.Free(display_);
    text_.Free(display_);
    XSync(display_, False);
    XCloseDisplay(display_);
  }

  ::Picture Target() const { return target_; }

  // `paint` writes the width x height picture into the shared memory; it goes into the
  // w x h window.
  void Show(int width, int height, const Window::Painter& paint, int w, int h) {
    Surface& s = width == text_.width ? text_ : picture_;
    Segment& segment = s.segments[s.next];
    s.next = (s.next + 1) % s.segments.size();
    // The server has read the last picture put from this segment before it is written
    // over: what it sent is read without waiting, and only if that does not tell, waited for.
    if (!ServerDone(segment)) XEventsQueued(display_, QueuedAfterReading);
    if (!ServerDone(segment)) XSync(display_, False);
    // Its completion events, read, have told what they carry; nothing else comes on
    // this connection.
    XEvent e;
    while (XEventsQueued(display_, QueuedAlready) > 0) XNextEvent(display_, &e);
    if (watchedWindowGone) return;
    paint(Window::Canvas{reinterpret_cast<uint32_t*>(segment.image->data),
                         static_cast<size_t>(segment.image->bytes_per_line) / 4, true, true});
    segment.put = NextRequest(display_);
    // Every other put asks for a completion event, which carries the request's number back:
    // with two segments, the one for the put before last or the one for the last tells that
    // the older segment is free, and each event read costs some 25 microseconds on a
    // virtual machine.
    const bool tell = s.puts++ % 2 == 0;
    XShmPutImage(display_, s.pixmap, s.gc, segment.image, 0, 0, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height), tell ? True : False);
    const SDL_Rect area = PictureArea(w, h);
    if (area.w <= 0 || area.h <= 0) return;
    if (area.w != s.shownW || area.h != s.shownH) {
      XTransform t{{{XDoubleToFixed(static_cast<double>(width) / area.w), 0, 0},
                    {0, XDoubleToFixed(static_cast<double>(height) / area.h), 0},
                    {0, 0, XDoubleToFixed(1)}}};
      XRenderSetPictureTransform(display_, s.source, &t);
      s.shownW = area.w;
      s.shownH = area.h;
    }
    // The bars beside or above the picture.
    if (area.x > 0) {
      Fill(0, 0, area.x, h);
      Fill(area.x + area.w, 0, w - area.x - area.w, h);
    }
    if (area.y > 0) {
      Fill(0, 0, w, area.y);
      Fill(0, area.y + area.h, w, h - area.y - area.h);
    }
    XRenderComposite(display_, PictOpSrc, s.source, 0, target_, 0, 0, 0, 0, area.x, area.y,
                     static_cast<unsigned>(area.w), static_cast<unsigned>(area.h));
    XFlush(display_);
  }

private:
  struct Segment {
    XShmSegmentInfo shm{};
    XImage* image = nullptr;
    unsigned long put = 0;  // the number of the request that last read it; 0: none
  };

  struct Surface {
    int width = 0, height = 0;
    std::array<Segment, 2> segments;
    size_t next = 0;    // the segment the next picture goes in
    uint64_t puts = 0;  // pictures put from its segments so far
    Pixmap pixmap = 0;
    GC gc = nullptr;
    ::Picture source = 0;
    int shownW = 0, shownH = 0;  // the area the transform is set for

    bool Make(ServerScaled& owner, const XWindowAttributes& attributes, XRenderPictFormat* format, int w, int h) {
      Display* display = owner.display_;
      width = w;
      height = h;
      for (Segment& segment : segments) {
        if (!Attach(display, attributes, segment)) return false;
      }
      pixmap = XCreatePixmap(display, owner.window_, static_cast<unsigned>(w), static_cast<unsigned>(h),
                             static_cast<unsigned>(attributes.depth));
      gc = XCreateGC(display, pixmap, 0, nullptr);
      source = XRenderCreatePicture(display, pixmap, format, 0, nullptr);
      // Hard pixel edges, as on the tube.
      XRenderSetPictureFilter(display, source, const_cast<char*>(FilterNearest), nullptr, 0);
      return true;
    }

    bool Attach(Display* display, const XWindowAttributes& attributes, Segment& segment) const {
      XShmSegmentInfo& shm = segment.shm;
      segment.image = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                      nullptr, &shm, static_cast<unsigned>(width), static_cast<unsigned>(height));
      if (segment.image == nullptr || segment.image->bits_per_pixel != 32) return false;
      shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(segment.image->bytes_per_line) * segment.image->height,
                         IPC_CREAT | 0600);
      if (shm.shmid < 0) return false;
      void* address = shmat(shm.shmid, nullptr, 0);
      // Marked for removal at once, so that it goes with the process however that ends.
      shmctl(shm.shmid, IPC_RMID, nullptr);
      if (address == reinterpret_cast<void*>(-1)) return false;
      shm.shmaddr = segment.image->data = static_cast<char*>(address);
      shm.readOnly = True;
      // A server that cannot reach the segment (another machine's, another namespace's)
      // says so only in an error.
      XSync(display, False);
      attachFailed = false;
      const XErrorHandler previous = XSetErrorHandler(OnAttachError);
      XShmAttach(display, &shm);
      XSync(display, False);
      XSetErrorHandler(previous);
      if (attachFailed) {
        shmdt(shm.shmaddr);
        shm.shmaddr = segment.image->data = nullptr;
        return false;
      }
      return true;
    }

    void Free(Display* display) {
      if (source != 0) XRenderFreePicture(display, source);
      if (gc != nullptr) XFreeGC(display, gc);
      if (pixmap != 0) XFreePixmap(display, pixmap);
      for (Segment& segment : segments) {
        if (segment.shm.shmaddr != nullptr) {
          XShmDetach(display, &segment.shm);
          XSync(display, False);
          shmdt(segment.shm.shmaddr);
        }
        if (segment.image != nullptr) {
          segment.image->data = nullptr;
          XDestroyImage(segment.image);
        }
      }
    }
  };

  // True once the server has done with the segment's last picture, as far as the replies
  // and events read so far tell.
  bool ServerDone(const Segment& segment) const { return LastKnownRequestProcessed(display_) >= segment.put; }

  ServerScaled(Display* display, ::Window window) : display_(display), window_(window) {}

  void Fill(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    XRenderComposite(display_, PictOpSrc, black_, 0, target_, 0, 0, 0, 0, x, y, static_cast<unsigned>(w),
                     static_cast<unsigned>(h));
  }

  Display* display_;
  ::Window window_;
  Surface picture_, text_;
  ::Picture target_ = 0;
  ::Picture black_ = 0;
};

// One shown frame as the program's thread hands it over: what the display thread paints
// from, copied off the virtual PC.
struct HandedFrame {
  enum class Kind : uint8_t { kGraphics, kText, kWords };
  Kind kind = Kind::kGraphics;
  int width = 0, height = 0;     // the picture's
  int windowW = 0, windowH = 0;  // the window's, in pixels, when it was handed
  alignas(64) std::array<uint8_t, kPictureWidth * kPictureHeight> memory{};  // mode 13h's pixels, or the text cells
  std::array<pc::DacEntry, 256> dac{};
  int cursorRow = 0, cursorColumn = 0;
  uint64_t frame = 0;
  std::vector<uint32_t> words;  // a picture painted on the program's thread
  std::chrono::steady_clock::time_point handed;
};
static_assert(pc::kTextColumns * pc::kTextRows * 2 <= kPictureWidth * kPictureHeight);
static_assert(kPictureWidth * kPictureHeight % 16 == 0 && pc::kTextColumns * pc::kTextRows * 2 % 16 == 0);

// The display thread: paints the newest handed frame into the X server's shared memory and
// hands it to the server, so that the program's thread only copies the frame. It keeps to
// the program's pace without being woken for each frame: it looks for the next frame half
// a refresh after that one is due, when at a normal pace it has long been handed.
class Presenter {
public:
  explicit Presenter(std::unique_ptr<ServerScaled> scaled) : scaled_(std::move(scaled)), thread_([this] { Loop(); }) {}
  ~Presenter() {
    frames_.Stop();
    thread_.join();
  }
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  HandedFrame& Back() { return frames_.Back(); }
  void Hand() {
    frames_.Back().handed = std::chrono::steady_clock::now();
    frames_.Publish();
  }
  uint64_t Replaced() const { return frames_.Replaced(); }

  // The display thread's processor time so far.
  double Seconds() {
    clockid_t clock{};
    timespec t{};
    if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }

private:
  static constexpr auto kPeriod = std::chrono::nanoseconds(1'000'000'000 / pc::kRefreshHz);

  void Loop() {
    OutsideLeaks outside;
    while (!frames_.Stopped()) {
      const HandedFrame* f = frames_.TakeNew();
      if (f == nullptr) {
        frames_.WaitForNew();
        continue;
      }
      Show(*f);
      const auto next = f->handed + kPeriod + kPeriod / 2;
      if (next > std::chrono::steady_clock::now()) SleepUntil(next);
    }
  }

  void Show(const HandedFrame& f) {
    scaled_->Show(
        f.width, f.height,
        [this, &f](const Window::Canvas& c) {
          switch (f.kind) {
            case HandedFrame::Kind::kGraphics:
              painter_.Paint(f.memory.data(), f.dac, c.words, c.pitch, c.shared, c.kept);
              break;
            case HandedFrame::Kind::kText:
              TextModeWords(TextView{f.memory.data(), &f.dac, f.cursorRow, f.cursorColumn, f.frame}, c.words, c.pitch,
                            c.shared);
              break;
            case HandedFrame::Kind::kWords:
              for (int y = 0; y < f.height; ++y) {
                std::memcpy(c.words + static_cast<size_t>(y) * c.pitch, &f.words[static_cast<size_t>(y) * f.width],
                            static_cast<size_t>(f.width) * sizeof(uint32_t));
              }
              break;
          }
        },
        f.windowW, f.windowH);
  }

  std::unique_ptr<ServerScaled> scaled_;
  PicturePainter painter_;
  Latest<HandedFrame> frames_;
  std::thread thread_;  // last: it starts with the rest in place
};
#endif

}  // namespace

struct Window::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;      // mode 13h's 320x200
  SDL_Texture* textTexture = nullptr;  // the text screen's 640x400
  int scale = 1;
  PicturePainter painter;  // mode 13h's pictures
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
  std::unique_ptr<Presenter> presenter;  // in place of the renderer
  Display* sdlDisplay = nullptr;         // SDL's connection to the server
  int unpumped = 0;                      // frames since SDL's pump last ran
#endif

  // SDL's pump, where it has something to do. With the server scaling, most frames bring
  // no event at all; it still runs now and then for its own timed work (keeping the
  // screen saver off, settling focus changes).
  void PumpEvents() {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
    constexpr int kPumpAtLeastEvery = 16;
    if (presenter && XEventsQueued(sdlDisplay, QueuedAfterReading) == 0 && ++unpumped < kPumpAtLeastEvery) return;
    unpumped = 0;
#endif
    SDL_PumpEvents();
  }

  // Hands the frame filled in presenter->Back() to the display thread.
  void Hand(int width, int height) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
    HandedFrame& f = presenter->Back();
    f.width = width;
    f.height = height;
    SDL_GetWindowSizeInPixels(window, &f.windowW, &f.windowH);
    EndStoresAroundCache();
    presenter->Hand();
#else
    (void)width;
    (void)height;
#endif
  }

  ~Impl() {
    OutsideLeaks outside;
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
    presenter.reset();
    watchedPicture = 0;
#endif
    if (texture) SDL_DestroyTexture(texture);
    if (textTexture) SDL_DestroyTexture(textTexture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_X11)
    // The errors of destroying a window that is gone arrive later: take them while the
    // handler that expects them is still in place.
    if (watchedWindow != 0) XSync(watchedDisplay, False);
#endif
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_X11)
    if (watchedWindow != 0) {
      XSetErrorHandler(previousErrorHandler);
      watchedWindow = 0;
    }
#endif
  }

  // On X11, notes errors on the window itself and the server's word that it was destroyed.
  void WatchForDestruction() {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    watchedWindow = info.info.x11.window;
    watchedDisplay = info.info.x11.display;
    watchedWindowGone = false;
    previousErrorHandler = XSetErrorHandler(OnXError);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
  }

  bool Gone() const {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_X11)
    return watchedWindow != 0 && watchedWindowGone;
#else
    return false;
#endif
  }

  // True for the server's notice that the watched window was destroyed.
  static bool DestroyedNotice(const SDL_Event& e) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_X11)
    if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = e.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && watchedWindow != 0 && x.xdestroywindow.window == watchedWindow) {
      watchedWindowGone = true;
      return true;
    }
#else
    (void)e;
#endif
    return false;
  }

  void ToggleFullscreen() {
    const bool on = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window, on ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

int Window::Scale() const { return impl_->scale; }

std::unique_ptr<Window> Window::Open(const std::string& title, int scale, bool fullscreen, std::string& error) {
  OutsideLeaks outside;
  // Ctrl+C in the terminal stays a plain interrupt rather than a close request.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!StartVideo(error)) {
    SDL_Quit();
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->scale = scale;
  if (SDL_Rect usable{}; SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    impl->scale = FittingScale(scale, usable.w, usable.h);
  }
  // The monitor showed 320x200 at 4:3, so pixels are taller than wide.
  impl->window = SDL_CreateWindow(
      title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * impl->scale, 240 * impl->scale,
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (impl->window == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
  if (impl->renderer == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  impl->WatchForDestruction();
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
  // A renderer the user names (SDL_RENDER_DRIVER) is kept; else one that draws in software
  // gives way to the X server's scaling, far cheaper for the program's thread.
  const char* named = SDL_getenv("SDL_RENDER_DRIVER");
  if ((named == nullptr || *named == '\0') && DrawnInSoftware(impl->renderer)) {
    SDL_DestroyRenderer(impl->renderer);
    impl->renderer = nullptr;
    if (auto scaled = ServerScaled::Open(impl->window)) {
      watchedPicture = scaled->Target();
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      SDL_GetWindowWMInfo(impl->window, &info);
      impl->sdlDisplay = info.info.x11.display;
      impl->presenter = std::make_unique<Presenter>(std::move(scaled));
      return std::unique_ptr<Window>(new Window(std::move(impl)));
    }
    impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
    if (impl->renderer == nullptr) {
      error = SDL_GetError();
      return nullptr;
    }
  }
#endif
  // Hard pixel edges, as on the tube: no smoothing when scaling up.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  impl->texture = SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kPictureWidth,
                                    kPictureHeight);
  impl->textTexture = SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                        kTextPictureWidth, kTextPictureHeight);
  if (impl->texture == nullptr || impl->textTexture == nullptr) {
    error = SDL_GetError();
    return nullptr;
  }
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::Present(int width, int height, const Painter& paint) {
  OutsideLeaks outside;
  if (impl_->Gone()) return;
  const bool text = width == kTextPictureWidth && height == kTextPictureHeight;
  if (!text && (width != kPictureWidth || height != kPictureHeight)) return;
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
  if (impl_->presenter) {
    HandedFrame& f = impl_->presenter->Back();
    f.kind = HandedFrame::Kind::kWords;
    f.words.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    paint(Canvas{f.words.data(), static_cast<size_t>(width), false, false});
    impl_->Hand(width, height);
    return;
  }
#endif
  SDL_Texture* texture = text ? impl_->textTexture : impl_->texture;
  SDL_SetRenderDrawColor(impl_->renderer, 0, 0, 0, 255);
  SDL_RenderClear(impl_->renderer);
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
    paint(Canvas{static_cast<uint32_t*>(pixels), static_cast<size_t>(pitch) / 4, false, false});
    SDL_UnlockTexture(texture);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(impl_->renderer, &w, &h);
    // The rest stays black.
    const SDL_Rect dst = PictureArea(w, h);
    SDL_RenderCopy(impl_->renderer, texture, nullptr, &dst);
  }
  SDL_RenderPresent(impl_->renderer);
}

void Window::ShowGraphics(const uint8_t* graphics, const std::array<pc::DacEntry, 256>& dac) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
  if (impl_->presenter) {
    if (impl_->Gone()) return;
    HandedFrame& f = impl_->presenter->Back();
    f.kind = HandedFrame::Kind::kGraphics;
    // The display thread's cache holds the slot's lines from its last read of it.
    CopyAroundCache(f.memory.data(), graphics, f.memory.size());
    f.dac = dac;
    impl_->Hand(kPictureWidth, kPictureHeight);
    return;
  }
#endif
  Present(kPictureWidth, kPictureHeight, [this, graphics, &dac](const Canvas& c) {
    impl_->painter.Paint(graphics, dac, c.words, c.pitch, c.shared, c.kept);
  });
}

void Window::ShowText(const TextView& view) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
  if (impl_->presenter) {
    if (impl_->Gone()) return;
    HandedFrame& f = impl_->presenter->Back();
    f.kind = HandedFrame::Kind::kText;
    CopyAroundCache(f.memory.data(), view.cells, static_cast<size_t>(pc::kTextColumns) * pc::kTextRows * 2);
    f.dac = *view.dac;
    f.cursorRow = view.cursorRow;
    f.cursorColumn = view.cursorColumn;
    f.frame = view.frame;
    impl_->Hand(kTextPictureWidth, kTextPictureHeight);
    return;
  }
#endif
  Present(kTextPictureWidth, kTextPictureHeight,
          [&view](const Canvas& c) { TextModeWords(view, c.words, c.pitch, c.shared); });
}

double Window::DisplayThreadSeconds() const {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
  if (impl_->presenter) return impl_->presenter->Seconds();
#endif
  return -1;
}

uint64_t Window::FramesNotShown() const {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(INTROS_WINDOW_XRENDER)
  if (impl_->presenter) return impl_->presenter->Replaced();
#endif
  return 0;
}

void Window::Pump(const KeyHandler& key, const std::function<void()>& close, bool repeats) {
  OutsideLeaks outside;
  SDL_Event e;
  bool closed = false;
  // One look at the display a frame: polling for each event would look again after the last.
  impl_->PumpEvents();
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) ||
        Impl::DestroyedNotice(e)) {
      closed = true;
      close();
    } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      const bool down = e.type == SDL_KEYDOWN;
      const SDL_Scancode s = e.key.keysym.scancode;
      const uint16_t mod = e.key.keysym.mod;
      const bool toggle =
          s == SDL_SCANCODE_F11 || ((s == SDL_SCANCODE_RETURN || s == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT));
      if (toggle) {
        if (down && !e.key.repeat) impl_->ToggleFullscreen();
        continue;
      }
      if (e.key.repeat && !repeats) continue;
      if (const HostKeyCode* k = Find(s)) key(k->make, down, down ? CharacterOf(*k, mod) : 0);
    }
  }
  if (!closed && impl_->Gone()) close();
}

}  // namespace host
