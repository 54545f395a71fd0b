// Arbitrary bytes as a module that modplay is given: described as --info describes it,
// then played for a moment through the real drivers on a virtual sound card, the way
// modplay and the programs play their songs (detection, StartPlayer, StartOutput, the
// card's interrupts in virtual time, StopOutput). The input's size picks the card, so
// that a module file seeds every card and driver. Built with FUZZ_OLDER_BUILD, the same through the
// older build, as modplay --legacy plays it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/Environment.h"
#include "music/DriverTable.h"
#include "modplay/Render.h"
#include "pc/Machine.h"
#if FUZZ_OLDER_BUILD
#include "modplay/Legacy.h"
#else
#include "music/Module.h"
#endif

namespace {

// Each card with detection choosing the driver, and the AdLib, which detection never
// picks, asked for by its number.
struct Case {
  const char* card;
  music::SoundDevice device;
};
constexpr Case kCases[] = {
    {"sb1", music::kDeviceDetect},     {"sb", music::kDeviceDetect},   {"sbpro", music::kDeviceDetect},
    {"sb16", music::kDeviceDetect},    {"gus", music::kDeviceDetect},  {"dac", music::kDeviceDetect},
    {"speaker", music::kDeviceDetect}, {"none", music::kDeviceDetect},
#if !FUZZ_OLDER_BUILD
    {"none", music::kDeviceAdlib},
#endif
};
constexpr size_t kCaseCount = sizeof kCases / sizeof kCases[0];

// The sound goes nowhere; the run only has to get through.
struct NoSink : modplay::RenderSink {
  bool Frames(uint64_t, const int16_t*, size_t, std::string&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Case& run = kCases[size % kCaseCount];
  const std::string card = run.card;
  pc::MachineConfig config;
  config.programName = "MODPLAY";
  config.environment = host::ApplyCard({}, card);
  config.card = card;
  config.dos.heapParagraphs = 0;
  config.dos.guardArena = true;
  pc::Machine machine(config);
  pc::ScopedMachine use(machine);

  const std::vector<uint8_t> bytes(data, data + size);
  std::string error;
  modplay::RenderRequest request;
  request.seconds = 1.5;
  request.device = run.device;
  NoSink sink;
#if FUZZ_OLDER_BUILD
  std::string warning;
  if (modplay::legacy::LoadSong(bytes, error, warning)) (void)modplay::legacy::Render(request, sink, error);
  modplay::legacy::FreeSong();
#else
  if (modplay::LoadSong(bytes, error)) {
    (void)modplay::DescribeSong(bytes);
    (void)modplay::Render(request, sink, error);
  }
  music::FreeModule();
#endif
  return 0;
}
