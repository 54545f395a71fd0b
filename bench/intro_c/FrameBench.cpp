// How long intro_c takes to compose one frame with its song playing: the copy of the
// backdrop, the flash, the curves, the six lines and the banner, with the player polled
// before every pixel. The retrace wait and the copy to the display, where the card's
// interrupts do their share of the mixing, stay outside the measurement.
#include <benchmark/benchmark.h>

#include "assets/font.h"
#include "assets/intro_c.h"
#include "intro_c/Show.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Setup.h"
#include "pc/Machine.h"
#include "screen/Font.h"
#include "screen/FrameBuffer.h"
#include "screen/Pixels.h"

namespace {

// The start-up of the show on the default card, with lines of the longest kind.
class Show {
public:
  explicit Show(std::vector<std::string> words) : machine_(Config(std::move(words))), use_(machine_) {
    intro_c::textLines.count = 12;
    for (int i = 0; i < 12; ++i) {
      const std::string text = "THE QUICK BROWN FOX JUMPS OVER A LAZY D" + std::to_string(i % 10);
      intro_c::textLines.lines[i].length = static_cast<uint8_t>(text.size());
      text.copy(intro_c::textLines.lines[i].text, text.size());
    }
    intro_c::BuildWobbleTable();
    music::SetupSound(4100, intro_c::kSongModule.data(), intro_c::kSongModule.size());
    music::StartOutput();
    screen::intro_c::pixelPoll = &intro_c::PollForPixels;
    screen::UnpackFont(intro_c::kFontBlock);
    intro_c::workBuffer = &screen::NewFrameBuffer();
    intro_c::backdropBuffer = &screen::NewFrameBuffer();
    screen::ClearBuffer(*intro_c::backdropBuffer, 253);
    intro_c::SetGreyRamp();
    intro_c::DrawBackdrop(*intro_c::backdropBuffer);
    intro_c::ResetShow();
  }
  ~Show() {
    screen::intro_c::pixelPoll = nullptr;
    music::StopOutput();
    music::FreeModule();
    music::ResetPlayer();
    music::ClearDriverList();
  }

private:
  static pc::MachineConfig Config(std::vector<std::string> words) {
    pc::MachineConfig config;
    config.arguments = std::move(words);
    return config;
  }
  pc::Machine machine_;
  pc::ScopedMachine use_;
};

void Frames(benchmark::State& state, bool held, std::vector<std::string> words) {
  Show show(std::move(words));
  for (auto _ : state) {
    if (held) {
      // All six lines standing still: the most letter pixels a frame has.
      intro_c::LetterSpread = intro_c::kHeldSpread;
      intro_c::LineState = intro_c::kHolding;
      intro_c::HoldTimer = 0;
    }
    intro_c::ComposeFrame(*intro_c::workBuffer);
    benchmark::DoNotOptimize(intro_c::workBuffer->pixels[32000]);
    state.PauseTiming();
    screen::WaitRetrace();
    screen::CopyBuffer(*intro_c::workBuffer, screen::Display());
    state.ResumeTiming();
  }
}

void ShowFrame(benchmark::State& state) { Frames(state, false, {}); }
void HeldPageFrame(benchmark::State& state) { Frames(state, true, {}); }
void HeldHiddenPartFrame(benchmark::State& state) { Frames(state, true, {"MAPLE"}); }

BENCHMARK(ShowFrame)->Unit(benchmark::kMillisecond)->Iterations(1200)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(HeldPageFrame)->Unit(benchmark::kMillisecond)->Iterations(1200)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(HeldHiddenPartFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
