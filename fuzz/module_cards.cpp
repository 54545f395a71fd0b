// Arbitrary bytes as a module that modplay is given: described as --info describes it,
// then played for a moment through the real drivers on a virtual sound card, the way
// modplay and the programs play their songs (detection, StartPlayer, StartOutput, the
// card's interrupts in virtual time, StopOutput). The input's size picks the card, so
// that a module file seeds every card.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/Environment.h"
#include "modplay/Render.h"
#include "music/Module.h"
#include "pc/Machine.h"

namespace {

constexpr const char* kCards[] = {"sb1", "sb", "sbpro", "sb16", "gus"};
constexpr size_t kCardCount = sizeof kCards / sizeof kCards[0];

// The sound goes nowhere; the run only has to get through.
struct NoSink : modplay::RenderSink {
  bool Frames(uint64_t, const int16_t*, size_t, std::string&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string card = kCards[size % kCardCount];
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
  if (modplay::LoadSong(bytes, error)) {
    (void)modplay::DescribeSong(bytes);
    modplay::RenderRequest request;
    request.seconds = 1.5;
    NoSink sink;
    (void)modplay::Render(request, sink, error);
  }
  music::FreeModule();
  return 0;
}
