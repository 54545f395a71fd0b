// Seconds of sound rendered per second of CPU time: our mixer at 41 kHz in the stereo
// layout, and libxmp and libopenmpt with nearest-neighbour interpolation at 41 kHz on the
// same modules, the three one after the other on each module.
//   music_bench [--module FILE]... [benchmark options]
// Without --module: every .mod file of INTROS_MODS_DIR.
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
  int channels = 0;  // as our loader reads the module
};

std::vector<Module> modules;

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
// One slot a module.
std::vector<Figures> ours, xmpFigures, openmptFigures;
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

void Ours(benchmark::State& state, size_t which) {
  const Module& m = modules[which];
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
  oursAllocations += allocations.exchange(0);
  state.counters["audio_s_per_cpu_s"] = f.Rate();
  music::FreeModule();
}

void Libxmp(benchmark::State& state, size_t which) {
  const Module& m = modules[which];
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

void Libopenmpt(benchmark::State& state, size_t which) {
  const Module& m = modules[which];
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

// Reads each file and finds its channel count with our loader; false, with a message, for
// a file that cannot be read or that the loader refuses.
bool ReadModules(const std::vector<std::string>& paths) {
  pc::MachineConfig config;
  pc::Machine machine(config);
  pc::ScopedMachine use(machine);
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "music_bench: cannot read %s\n", path.c_str());
      return false;
    }
    Module m{path, std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
    if (music::LoadModule(m.bytes.data(), m.bytes.size()).failed) {
      std::fprintf(stderr, "music_bench: %s: %s\n", path.c_str(), music::ModuleMessage());
      return false;
    }
    m.channels = music::song.channelCount;
    music::FreeModule();
    modules.push_back(std::move(m));
  }
  return true;
}

std::vector<std::string> FolderModules() {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(INTROS_MODS_DIR, ec)) {
    if (e.path().extension() == ".mod") paths.push_back(e.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Our speed over a peer's on each module: the median, and the lowest with its module.
void TellRatios(const char* peer, const std::vector<Figures>& theirs, double medianTarget, double lowestTarget) {
  std::vector<double> ratios;
  size_t lowest = 0;
  double low = 0;
  for (size_t i = 0; i < modules.size(); ++i) {
    if (ours[i].Rate() <= 0 || theirs[i].Rate() <= 0) continue;
    ratios.push_back(ours[i].Rate() / theirs[i].Rate());
    if (ratios.size() == 1 || ratios.back() < low) {
      low = ratios.back();
      lowest = i;
    }
  }
  if (ratios.empty()) return;
  std::printf("over %s on %zu modules: median %.2f times (target %.1f), lowest %.2f on %s (target %.1f)\n", peer,
              ratios.size(), Median(ratios), medianTarget, low, fs::path(modules[lowest].path).filename().c_str(),
              lowestTarget);
}

}  // namespace

int main(int argc, char** argv) {
  // --module FILE (or --module=FILE) may come more than once; the rest is the benchmark's.
  std::vector<std::string> paths;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--module" && i + 1 < argc) {
      paths.push_back(argv[++i]);
    } else if (a.rfind("--module=", 0) == 0) {
      paths.push_back(a.substr(9));
    } else if (a == "--module") {
      std::fprintf(stderr, "music_bench: --module needs a file\n");
      return 2;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (paths.empty()) paths = FolderModules();
  if (paths.empty()) {
    std::printf("music_bench: no modules given and none found in %s\n", INTROS_MODS_DIR);
    return 0;
  }
  if (!ReadModules(paths)) return 1;
  ours.resize(modules.size());
  xmpFigures.resize(modules.size());
  openmptFigures.resize(modules.size());
  for (size_t i = 0; i < modules.size(); ++i) {
    const std::string name = fs::path(modules[i].path).filename().string();
    benchmark::RegisterBenchmark(("ours/" + name).c_str(), Ours, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("libxmp/" + name).c_str(), Libxmp, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("libopenmpt/" + name).c_str(), Libopenmpt, i)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  for (size_t i = 0; i < modules.size(); ++i) {
    const Figures& x = xmpFigures[i];
    const Figures& o = openmptFigures[i];
    if (ours[i].cpu <= 0 || x.cpu <= 0 || o.cpu <= 0) continue;
    std::printf(
        "module %dch %s: ours %.0f s of sound per CPU second, libxmp %.0f (ours %.2f times that), "
        "libopenmpt %.0f (ours %.2f times that)\n",
        modules[i].channels, fs::path(modules[i].path).filename().c_str(), ours[i].Rate(), x.Rate(),
        ours[i].Rate() / x.Rate(), o.Rate(), ours[i].Rate() / o.Rate());
  }
  TellRatios("libxmp", xmpFigures, 4.5, 4);
  TellRatios("libopenmpt", openmptFigures, 7, 6);
  std::printf("allocations while rendering: %llu\n", static_cast<unsigned long long>(oursAllocations));
  return 0;
}
