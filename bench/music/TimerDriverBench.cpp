// Seconds of play per second of CPU time through the drivers that take one timer
// interrupt per output byte (about 41000 a second at the programs' rate): intro_a's song
// on a headless machine, every interrupt going through the handler and the device model.
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "music/Module.h"
#include "music/Player.h"
#include "music/Setup.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

constexpr uint16_t kRate10 = 4100;
constexpr uint64_t kSecondsPerRun = 10;

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Device {
  music::SoundDevice number;
  uint16_t port;
  std::vector<std::string> environment;
};

void Play(benchmark::State& state, Device device) {
  std::ifstream in(SONG_PATH, std::ios::binary);
  const std::vector<uint8_t> song{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  double cpu = 0;
  double played = 0;
  uint64_t interrupts = 0;
  for (auto _ : state) {
    pc::MachineConfig config;
    config.defaultCard = false;
    config.environment = device.environment;
    pc::Machine machine(config);
    pc::ScopedMachine use(machine);
    music::ResetPlayer();
    music::ClearDriverList();
    music::RegisterDrivers();
    if (music::LoadModule(song.data(), song.size()).failed ||
        music::StartPlayer(kRate10, device.number, device.port, 0, 0).failed) {
      state.SkipWithError("the song does not start on the device");
      return;
    }
    const double start = CpuNow();
    music::StartOutput();
    pc::IdleUntil(pc::Now() + kSecondsPerRun * pc::kPitHz);
    machine.RenderSound();
    for (pc::SoundSource* s : machine.soundSources) benchmark::DoNotOptimize(s->stream.Take());
    cpu += CpuNow() - start;
    played += kSecondsPerRun;
    interrupts += kSecondsPerRun * pc::kPitHz / machine.timer.Count(0);
    music::StopOutput();
    music::FreeModule();
    music::ClearDriverList();
  }
  state.counters["play_s_per_cpu_s"] = played / cpu;
  state.counters["ns_per_interrupt"] = cpu * 1e9 / static_cast<double>(interrupts);
}

BENCHMARK_CAPTURE(Play, speaker, Device{music::kDeviceSpeaker, 0, {}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Play, dac, Device{music::kDeviceDac, 1, {"DAC=1"}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Play, adlib, Device{music::kDeviceAdlib, 0, {}})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
