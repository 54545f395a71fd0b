#pragma once
// The live display: one window that shows the picture at a monitor's 4:3 shape and turns
// the user's keys into scan codes. Nothing here is seen by the programs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/TextModePicture.h"
#include "pc/Vga.h"

namespace host {

// Room for the window manager's frame and title bar, which cannot be measured before the
// window is shown.
inline constexpr int kFrameAllowanceWidth = 16;
inline constexpr int kFrameAllowanceHeight = 48;

// The largest scale up to `wanted` at which a 320x240 x scale window and its frame fit in a
// usable display area of width x height; at least 1.
constexpr int FittingScale(int wanted, int width, int height) {
  int scale = wanted;
  while (scale > 1 && (320 * scale + kFrameAllowanceWidth > width || 240 * scale + kFrameAllowanceHeight > height)) {
    --scale;
  }
  return scale < 1 ? 1 : scale;
}

class Window {
public:
  using KeyHandler = std::function<void(uint8_t make, bool pressed, uint8_t character)>;

  // Opens the window at scale x (320x240), or at the largest scale that fits the display
  // (see Scale()); nullptr when there is no display to open it on, with `error` giving
  // SDL's reason where it has one.
  static std::unique_ptr<Window> Open(const std::string& title, int scale, bool fullscreen, std::string& error);
  ~Window();
  Window(const Window&) = delete;
  // The scale the window opened at.
  int Scale() const;
  Window& operator=(const Window&) = delete;

  // Where a picture is painted: rows of 0x00RRGGBB words, `pitch` words apart. `shared`:
  // another process reads them (the X server), so stores that go around the processor's
  // cache are the cheaper. `kept`: they still hold what was last painted at `words`.
  struct Canvas {
    uint32_t* words;
    size_t pitch;
    bool shared;
    bool kept;
  };
  // Paints a width x height picture on the canvas.
  using Painter = std::function<void(const Canvas& canvas)>;

  // Shows a picture stretched to 4:3, mode 13h's 320x200 or the text screen's 640x400
  // (other sizes are not shown), that `paint` writes straight into the window's own buffer
  // (the texture's pixels), or where the window draws on a thread of its own, into the
  // picture handed to that thread.
  void Present(int width, int height, const Painter& paint);
  // Shows mode 13h's 320x200 picture, its palette indices through the DAC, stretched to
  // 4:3: painted into the window's buffer, only the rows that changed where it keeps the
  // last picture. Where the window draws on a thread of its own (the X server's shared
  // memory), the program's thread only copies the picture and the palette for it, and the
  // page turns them into pixels off the program's thread too.
  void ShowGraphics(const uint8_t* graphics, const std::array<pc::DacEntry, 256>& dac);
  // Shows the text screen `view` gives as TextModeWords paints it.
  void ShowText(const TextView& view);

  // Where the window draws on a thread of its own (the X server scaling the picture): the
  // processor time that thread has used so far; else negative.
  double DisplayThreadSeconds() const;
  // Frames handed over and then replaced by a newer one before that thread took them.
  uint64_t FramesNotShown() const;

  // Handles the events that are waiting: key presses and releases go to `key` (the
  // fullscreen toggles F11 and Alt+Enter stay here), a close request to `close`. Without
  // `repeats` the presses that a held key repeats are left out.
  void Pump(const KeyHandler& key, const std::function<void()>& close, bool repeats = true);

  struct Impl;

private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
