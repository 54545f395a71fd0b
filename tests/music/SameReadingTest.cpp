// The machine builds the card that detection finds in the same environment, or none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/Detect.h"
#include "music/DriverTable.h"
#include "music/Setup.h"
#include "pc/Machine.h"

namespace {

using namespace music;

struct Found {
  SoundDevice device = kDeviceDetect;
  uint16_t port = 0;
  uint8_t irq = 0;
  uint8_t dma = 0;
};

// Detection over the drivers setup registers, on `machine`.
Found Detected(pc::Machine& machine) {
  pc::ScopedMachine use(machine);
  ClearDriverList();
  RegisterDrivers();
  Found f;
  EXPECT_FALSE(DetectDevice(f.device, f.port, f.irq, f.dma).failed);
  ClearDriverList();
  return f;
}

pc::MachineConfig Configured(const std::vector<std::string>& environment) {
  pc::MachineConfig c;
  c.defaultCard = false;
  c.environment = environment;
  return c;
}

TEST(SameReading, TheMachineBuildsTheCardDetectionFindsOrNone) {
  // Values that name a card, in the spellings people write; and values that detection
  // passes over, which must leave the machine without the card too.
  const std::vector<std::string> blasters = {"A220 I5 D1 T4",
                                             "A220I5D1T4",
                                             "A220,I5,D1,T4",
                                             "a220 i5 d1 t4",
                                             "A240 I7 D3",
                                             "A260 I10 D1 T6",
                                             "A220 I5 D1 H5 T6",
                                             "  A280I11D0",
                                             "T6 A220 I5 D1",
                                             "A220 D1 I5 T4",
                                             "A220 I5",
                                             "I5 D1",
                                             "hello",
                                             "",
                                             "A I5 D1",
                                             "AxyzI5D1"};
  for (const std::string& v : blasters) {
    SCOPED_TRACE("BLASTER=" + v);
    pc::Machine machine(Configured({"BLASTER=" + v}));
    const Found f = Detected(machine);
    const bool found = f.device == kDeviceBlaster || f.device == kDeviceBlasterPro;
    ASSERT_EQ(machine.blaster != nullptr, found);
    if (!found) continue;
    EXPECT_EQ(machine.blaster->Settings().port, f.port);
    EXPECT_EQ(machine.blaster->Settings().irq, f.irq);
    EXPECT_EQ(machine.blaster->Settings().dma, f.dma);
  }
  const std::vector<std::string> ultrasounds = {"240,1,1,11,7", "260,5,5,12", "240, 1, 1, 5", "240,1,1", "240", "x"};
  for (const std::string& v : ultrasounds) {
    SCOPED_TRACE("ULTRASND=" + v);
    pc::Machine machine(Configured({"ULTRASND=" + v}));
    const Found f = Detected(machine);
    ASSERT_EQ(machine.ultrasound != nullptr, f.device == kDeviceUltrasound);
    if (f.device != kDeviceUltrasound) continue;
    EXPECT_EQ(machine.ultrasound->Settings().port, f.port);
    EXPECT_EQ(machine.ultrasound->Settings().irq, f.irq);
    EXPECT_EQ(machine.ultrasound->Settings().dma, f.dma);
  }
  // Detection takes the first entry whose name begins with the variable's and whose value
  // has the fields; so does the machine.
  pc::Machine both(Configured({"BLASTER=none", "BLASTER2=A240 I5 D3", "BLASTER=A220 I7 D1"}));
  const Found f = Detected(both);
  ASSERT_NE(both.blaster, nullptr);
  EXPECT_EQ(f.port, 0x240);
  EXPECT_EQ(both.blaster->Settings().port, 0x240);
  EXPECT_EQ(both.blaster->Settings().dma, 3);
  // The name is compared as written: a lower-case one is no BLASTER.
  pc::Machine lower(Configured({"blaster=A220 I5 D1"}));
  EXPECT_EQ(lower.blaster, nullptr);
  EXPECT_EQ(Detected(lower).device, kDeviceSpeaker);
}

}  // namespace
