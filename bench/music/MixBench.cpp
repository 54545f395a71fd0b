// Seconds of sound rendered per second of CPU time: our mixer at 41 kHz in the stereo
// layout, and libxmp and libopenmpt with nearest-neighbour interpolation at 41 kHz on the
// same modules.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "music/DriverTable.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Song.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

// Every allocation while a render runs is counted, so a per-tick allocation shows.
std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

}  // namespace

// The replacements pair malloc with free; GCC cannot see that across the two.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 30;
constexpr int kRate = 41000;

struct Module {
  std::string path;
  std::vector<uint8_t> bytes;
};

Module four;
Module eight;

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Figures {
  double audio = 0;
  double cpu = 0;
  double Rate() const { return cpu > 0 ? audio / cpu : 0; }
};
Figures ours[2];
Figures xmpFigures[2];
Figures openmptFigures[2];
uint64_t oursAllocations = 0;

music::MusicResult StereoInit() {
  music::BuildVolumeTableScaled(static_cast<uint8_t>((music::song.channelCount + 1) / 2));
  return music::Ok();
}

void Nothing() {}

// The stereo layout with no card behind it: the benchmark takes the ring's bytes itself,
// so that only the producer is measured.
music::DriverTable stereoOutput = {
    music::kDeviceBlasterPro, music::MakeTemplate("$"), StereoInit, Nothing, Nothing, music::RenderTickBlasterPro,
    music::SetTempoDouble,    music::MixerChannelLevel, 0,          0,       0};

// Bytes the output side takes per interrupt, as a sound card's DMA block would.
constexpr uint16_t kBlockBytes = 512;

// Renders `frames` stereo frames of the loaded song, taking a block at a time from the
// ring and offering the producer a pass after each, as the output handler does. False
// when the producer stops.
bool RenderFrames(uint64_t frames) {
  music::ResetPlayer();
  music::ClearDriverList();
  music::RegisterDriver(stereoOutput);
  if (music::StartPlayer(kRate / 10, music::kDeviceBlasterPro, 0, 0, 0).failed) return false;
  music::OutputRing& ring = music::outputRing;
  // A full ring and an empty one both show as lead 0, so the bytes are counted here.
  uint64_t rendered = ring.writePos.load();
  uint64_t consumed = 0;
  bool ok = true;
  while (ok && consumed < 2 * frames) {
    const uint16_t w0 = ring.writePos.load();
    {
      pc::InterruptsOff entry;
      music::OutputTick();
    }
    rendered += static_cast<uint16_t>((ring.writePos.load() - w0) & music::kRingMask);
    const uint64_t available = rendered - consumed;
    ok = available > 0;
    const auto n = static_cast<uint16_t>(std::min<uint64_t>(available, kBlockBytes));
    benchmark::DoNotOptimize(ring.bytes + ring.readPos.load());
    ring.readPos.store(static_cast<uint16_t>((ring.readPos.load() + n) & music::kRingMask));
    consumed += n;
  }
  music::ResetPlayer();
  return ok;
}

void Ours(benchmark::State& state, int which) {
  const Module& m = which == 0 ? four : eight;
  pc::MachineConfig config;
  pc::Machine machine(config);
  pc::ScopedMachine use(machine);
  Figures& f = ours[which];
  for (auto _ : state) {
    state.PauseTiming();
    if (music::LoadModule(m.bytes.data(), m.bytes.size()).failed) {
      state.SkipWithError(music::ModuleMessage());
      return;
    }
    state.ResumeTiming();
    const auto frames = static_cast<uint64_t>(kSeconds * kRate);
    const double start = CpuNow();
    counting = true;
    const bool ok = RenderFrames(frames);
    counting = false;
    f.cpu += CpuNow() - start;
    f.audio += static_cast<double>(frames) / kRate;
    if (!ok) {
      state.SkipWithError("the producer stopped");
      return;
    }
  }
  oursAllocations = allocations.exchange(0);
  state.counters["audio_s_per_cpu_s"] = f.Rate();
  state.counters["allocations"] = static_cast<double>(oursAllocations);
  music::FreeModule();
}

void Libxmp(benchmark::State& state, int which) {
  const Module& m = which == 0 ? four : eight;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module(ctx, const_cast<char*>(m.path.c_str())) != 0) {
    state.SkipWithError("libxmp cannot load the module");
    xmp_free_context(ctx);
    return;
  }
  std::vector<int16_t> buffer(2 * 1024);
  Figures& f = xmpFigures[which];
  for (auto _ : state) {
    const double start = CpuNow();
    xmp_start_player(ctx, kRate, 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    uint64_t frames = 0;
    const auto wanted = static_cast<uint64_t>(kSeconds * kRate);
    while (frames < wanted) {
      if (xmp_play_buffer(ctx, buffer.data(), static_cast<int>(buffer.size() * sizeof(int16_t)), 0) != 0) break;
      benchmark::DoNotOptimize(buffer.data());
      frames += buffer.size() / 2;
    }
    xmp_end_player(ctx);
    f.cpu += CpuNow() - start;
    f.audio += static_cast<double>(frames) / kRate;
  }
  state.counters["audio_s_per_cpu_s"] = f.Rate();
  xmp_release_module(ctx);
  xmp_free_context(ctx);
}

void Libopenmpt(benchmark::State& state, int which) {
  const Module& m = which == 0 ? four : eight;
  openmpt_module* mod =
      openmpt_module_create_from_memory2(m.bytes.data(), m.bytes.size(), openmpt_log_func_silent, nullptr,
                                         openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
  if (mod == nullptr) {
    state.SkipWithError("libopenmpt cannot load the module");
    return;
  }
  openmpt_module_set_repeat_count(mod, -1);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  std::vector<int16_t> buffer(2 * 1024);
  Figures& f = openmptFigures[which];
  for (auto _ : state) {
    const double start = CpuNow();
    openmpt_module_set_position_seconds(mod, 0);
    uint64_t frames = 0;
    const auto wanted = static_cast<uint64_t>(kSeconds * kRate);
    while (frames < wanted) {
      const size_t got = openmpt_module_read_interleaved_stereo(mod, kRate, buffer.size() / 2, buffer.data());
      if (got == 0) break;
      benchmark::DoNotOptimize(buffer.data());
      frames += got;
    }
    f.cpu += CpuNow() - start;
    f.audio += static_cast<double>(frames) / kRate;
  }
  state.counters["audio_s_per_cpu_s"] = f.Rate();
  openmpt_module_destroy(mod);
}

int Channels(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 1084) return 4;
  const std::string s(bytes.begin() + 1080, bytes.begin() + 1084);
  if (s == "6CHN") return 6;
  if (s == "8CHN" || s == "OCTA" || s == "FLT8") return 8;
  return 4;
}

bool FindModules() {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(INTROS_MODS_DIR, ec)) {
    if (e.path().extension() == ".mod") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Module& slot = Channels(bytes) == 4 ? four : Channels(bytes) == 8 ? eight : four;
    if (Channels(bytes) == 6 || !slot.path.empty()) continue;
    slot = {p.string(), std::move(bytes)};
  }
  return !four.path.empty() && !eight.path.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (!FindModules()) {
    std::printf("music_bench: needs a 4- and an 8-channel module in %s; none found\n", INTROS_MODS_DIR);
    return 0;
  }
  benchmark::RegisterBenchmark("ours/4ch", Ours, 0)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("libxmp/4ch", Libxmp, 0)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("libopenmpt/4ch", Libopenmpt, 0)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ours/8ch", Ours, 1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("libxmp/8ch", Libxmp, 1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("libopenmpt/8ch", Libopenmpt, 1)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const char* names[2] = {four.path.c_str(), eight.path.c_str()};
  for (int i = 0; i < 2; ++i) {
    const Figures& x = xmpFigures[i];
    const Figures& o = openmptFigures[i];
    if (ours[i].cpu <= 0 || x.cpu <= 0 || o.cpu <= 0) continue;
    std::printf(
        "%dch %s: ours %.0f s of sound per CPU second, libxmp %.0f (ours %.2f times that, target 3), "
        "libopenmpt %.0f (ours %.2f times that)\n",
        i == 0 ? 4 : 8, fs::path(names[i]).filename().c_str(), ours[i].Rate(), x.Rate(), ours[i].Rate() / x.Rate(),
        o.Rate(), ours[i].Rate() / o.Rate());
  }
  std::printf("allocations while rendering: %llu\n", static_cast<unsigned long long>(oursAllocations));
  return 0;
}
