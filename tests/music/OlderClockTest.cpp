// The play time that the older build's timer drivers put onto the DOS time of day at
// Stop: the clock ends up as far on as the song played, once.
#include <gtest/gtest.h>

#include "common/OlderRig.h"
#include "music/PlayTime.h"
#include "pc/Bios.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

using olderrig::Hundredths;

constexpr uint32_t At(uint32_t h, uint32_t m, uint32_t s) { return ((h * 60 + m) * 60 + s) * 100; }

struct Case {
  const char* name;
  uint32_t start;       // hundredths since midnight
  uint32_t interrupts;  // at a timer count of 29
  uint32_t biosTicks;   // old-handler calls while playing, each a tick of the clock
  uint32_t end;
};

TEST(OlderPlayTime, TheClockGainsThePlayTimeOnce) {
  // Ten minutes at a count of 29 are 24686483 interrupts; the DAC calls the old handler
  // every 2255 of them, 10947 times, which alone would put the clock 1.27 s ahead.
  const Case cases[] = {
      {"no old-handler calls", At(10, 0, 0), 24686483, 0, At(10, 10, 0)},
      {"the old handler ran ahead", At(10, 0, 0), 24686483, 10947, At(10, 10, 0)},
      {"the old handler fell behind", At(10, 0, 0), 24686483, 10000, At(10, 10, 0)},
      {"past midnight", At(23, 59, 0), 4937297, 0, At(0, 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::MachineConfig config;
    config.defaultCard = false;
    config.timeOfDayMs = c.start * 10;
    pc::Machine machine(config);
    pc::ScopedMachine use(machine);
    pc::SetBiosTicks(machine.memory, pc::BiosTicks(machine.memory) + c.biosTicks);
    music::AddPlayTimeToClock(c.interrupts, 29, c.biosTicks);
    EXPECT_NEAR(static_cast<double>(Hundredths()), static_cast<double>(c.end), 6.0);
  }
}

}  // namespace
