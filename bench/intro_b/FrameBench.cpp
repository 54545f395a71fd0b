// How long intro_b takes to compose one frame of its show with the song playing: the line
// starts, the sway, the copy of the background, the player's four polls, the page, the
// fade, the nine lines and the 500 stars. The retrace wait and the copy to the display
// stay outside the measurement. And one RotoZoom of the zoom-in, at the nearest and the
// farthest zoom.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "assets/font.h"
#include "assets/intro_b.h"
#include "assets/logo.h"
#include "intro_b/Music.h"
#include "intro_b/Show.h"
#include "pc/Machine.h"
#include "screen/Font.h"
#include "screen/FrameBuffer.h"

namespace {

// The start-up of the show on the default card, with pages of the longest lines that
// still fit the screen.
class Show {
public:
  Show() : machine_(pc::MachineConfig{}), use_(machine_) {
    intro_b::textLines.count = 18;
    for (int i = 0; i < 18; ++i) {
      const std::string text = "THE QUICK BROWN FOX JUMPS " + std::to_string(i % 10);
      intro_b::textLines.lines[i].length = static_cast<uint8_t>(text.size());
      text.copy(intro_b::textLines.lines[i].text, text.size());
    }
    intro_b::backgroundBuffer = &screen::NewFrameBuffer();
    intro_b::workBuffer = &screen::NewFrameBuffer();
    screen::ClearBuffer(*intro_b::backgroundBuffer, 0);
    std::memcpy(intro_b::backgroundBuffer->pixels + intro_b::kLogoOffset, intro_b::kLogoImage.data(),
                intro_b::kLogoBytes);
    intro_b::sound::SetupSound(intro_b::kSongModule.data(), intro_b::kSongModule.size());
    screen::UnpackFont(intro_b::kFontBlock);
    intro_b::InitStars();
    intro_b::PageStart = intro_b::PageTimer = intro_b::SlideOffset = 0;
    intro_b::sound::StartOutput();
  }
  ~Show() {
    intro_b::sound::StopOutput();
    intro_b::sound::FreeModule();
    intro_b::sound::ResetLibrary();
  }

private:
  pc::Machine machine_;
  pc::ScopedMachine use_;
};

// With `atRest`, the nine lines stand still on every frame: the most text pixels a frame has;
// with `kept`, as the show has them, from the picture kept of them.
void Frames(benchmark::State& state, bool atRest, bool kept = false) {
  Show show;
  intro_b::LinesPicture lines;
  for (auto _ : state) {
    if (atRest) {
      intro_b::PageTimer = 600;
      intro_b::SlideOffset = 319;
    }
    intro_b::ComposeFrame(*intro_b::workBuffer, kept ? &lines : nullptr);
    benchmark::DoNotOptimize(intro_b::workBuffer->pixels[32000]);
    state.PauseTiming();
    screen::WaitRetrace();
    screen::CopyBuffer(*intro_b::workBuffer, screen::Display());
    state.ResumeTiming();
  }
}

void ShowFrame(benchmark::State& state) { Frames(state, false); }
void PageAtRestFrame(benchmark::State& state) { Frames(state, true); }
void PageAtRestKeptFrame(benchmark::State& state) { Frames(state, true, true); }

void RotoZoomCall(benchmark::State& state) {
  Show show;
  const auto zoom = static_cast<double>(state.range(0));
  for (auto _ : state) {
    intro_b::RotoZoom(*intro_b::backgroundBuffer, *intro_b::workBuffer, zoom, 0.0);
    benchmark::DoNotOptimize(intro_b::workBuffer->pixels[32000]);
  }
}

BENCHMARK(ShowFrame)->Unit(benchmark::kMillisecond)->Iterations(1500)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PageAtRestFrame)->Unit(benchmark::kMillisecond)->Iterations(1500)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PageAtRestKeptFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1500)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(RotoZoomCall)->Arg(1)->Arg(40)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
