// What the machine builds from BLASTER, ULTRASND and DAC, and the one line it leaves for
// the host when it cannot build what a variable names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/Bios.h"
#include "pc/Machine.h"

namespace {

pc::MachineConfig Configured(const std::vector<std::string>& environment) {
  pc::MachineConfig c;
  c.defaultCard = false;
  c.environment = environment;
  return c;
}

std::string Notes(const pc::Machine& m) {
  std::string all;
  for (const std::string& n : m.CardNotes()) all += n + "\n";
  return all;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CardVariables, ABlasterThatFitsIsBuiltAsWritten) {
  struct Case {
    const char* value;
    uint16_t port;
    uint8_t irq, dma;
    uint16_t dsp;
  };
  const Case cases[] = {
      {"A220 I5 D1 T4", 0x220, 5, 1, 0x0302},   {"A220I5D1T4", 0x220, 5, 1, 0x0302},
      {"a240,i10,d3,t6", 0x240, 10, 3, 0x0405}, {"A260 I7 D0 T1", 0x260, 7, 0, 0x0105},
      {"A280 I15 D1", 0x280, 15, 1, 0x0201},    {"A220 I5 D1 H5 T3", 0x220, 5, 1, 0x0201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const pc::Machine m(Configured({std::string("BLASTER=") + c.value}));
    ASSERT_NE(m.blaster, nullptr);
    EXPECT_EQ(m.blaster->Settings().port, c.port);
    EXPECT_EQ(m.blaster->Settings().irq, c.irq);
    EXPECT_EQ(m.blaster->Settings().dma, c.dma);
    EXPECT_EQ(m.blaster->Settings().dspVersion, c.dsp);
    EXPECT_EQ(Notes(m), "");
  }
}

// No card, and one line that names the variable and says why: the value is not a card
// this PC can have, or the card's ports would cover a device the PC has.
TEST(CardVariables, WhatCannotBeBuiltIsLeftOutWithOneLine) {
  struct Case {
    std::string entry;
    const char* why;
  };
  const Case cases[] = {
      {"BLASTER=A999999 I99", "port 999999h"},
      {"BLASTER=A220 I19 D1", "line 19"},
      {"BLASTER=A220 I5 D7", "DMA channel 7"},
      {"BLASTER=A220 D1 I5 T4", "no DMA channel after the line"},
      {"BLASTER=garbage", "no port"},
      {"BLASTER=A0FFF8 I5 D1", "port 0FFF8h"},
      {"BLASTER=A3D0 I7 D1 T6", "the VGA's port 3DAh"},
      {"BLASTER=A3CB I7 D1", "the VGA's port 3DAh"},
      {"BLASTER=A51 I7 D1", "the keyboard's port 60h"},
      {"BLASTER=A5C I7 D1", "the keyboard's port 60h"},
      {"BLASTER=A1C I7 D1", "the interrupt controllers' port 20h"},
      {"BLASTER=A38 I7 D1", "the timer's port 40h"},
      {"BLASTER=A0 I7 D1", "the DMA controller's port 4h"},
      {"BLASTER=A7C I7 D1", "the DMA controller's port 81h"},
      {"BLASTER=A370 I7 D1", "printer port 1 (378h)'s port 378h"},
      {"BLASTER=A270 I7 D1", "printer port 2 (278h)'s port 278h"},
      {"BLASTER=A380 I7 D1", "the AdLib's port 388h"},
      {"ULTRASND=2D8,1,1,11,7", "the VGA's port 3DAh"},
      {"ULTRASND=60,1,1,11,7", "the keyboard's port 60h"},
      // A line is one digit, or 10 and up where a second follows: 18 here, 12 for "22".
      {"ULTRASND=240,1,1,18", "line 18"},
      {"ULTRASND=240,1", "no record channel"},
      {"ULTRASND=0FFFF,1,1,11", "port 0FFFFh"},
      {"DAC=4", "printer port 4 is not on this PC"},
      {"DAC=0", "printer port 0"},
      {"DAC=none", "no printer port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const pc::Machine m(Configured({c.entry}));
    EXPECT_EQ(m.blaster, nullptr);
    EXPECT_EQ(m.ultrasound, nullptr);
    EXPECT_EQ(m.dac, nullptr);
    ASSERT_EQ(m.CardNotes().size(), 1u) << Notes(m);
    const std::string& note = m.CardNotes()[0];
    EXPECT_TRUE(note.starts_with(c.entry + ": ")) << note;
    EXPECT_TRUE(Has(note, c.why)) << note;
    EXPECT_EQ(note.find('\n'), std::string::npos);
  }
  // A line of its own even when the value holds a line break.
  const pc::Machine broken(Configured({"BLASTER=A3D0\nI7 D1"}));
  ASSERT_EQ(broken.CardNotes().size(), 1u);
  EXPECT_EQ(broken.CardNotes()[0].find('\n'), std::string::npos);
}

TEST(CardVariables, TheDevicesInTheWayKeepTheirPorts) {
  // The VGA still answers at 3DAh: its retrace bit moves with time.
  pc::Machine m(Configured({"BLASTER=A3D0 I7 D1 T6"}));
  bool seen[2] = {false, false};
  for (int i = 0; i < 100000 && !(seen[0] && seen[1]); ++i) {
    seen[(m.bus.In8(0x3DA) >> 3) & 1] = true;
    m.clock.Advance(100);
  }
  EXPECT_TRUE(seen[0] && seen[1]);
  // A card in another card's way: the first one named stays.
  const pc::Machine two(Configured({"BLASTER=A220 I5 D1", "ULTRASND=120,1,1,11,7"}));
  ASSERT_NE(two.blaster, nullptr);
  EXPECT_EQ(two.ultrasound, nullptr);
  ASSERT_EQ(two.CardNotes().size(), 1u);
  EXPECT_TRUE(Has(two.CardNotes()[0], "the Sound Blaster of BLASTER's port 224h")) << two.CardNotes()[0];
  // Cards side by side are both built.
  const pc::Machine beside(Configured({"BLASTER=A220 I5 D1", "ULTRASND=240,1,1,11,7", "DAC=2"}));
  EXPECT_NE(beside.blaster, nullptr);
  EXPECT_NE(beside.ultrasound, nullptr);
  EXPECT_NE(beside.dac, nullptr);
  EXPECT_EQ(Notes(beside), "");
}

TEST(CardVariables, TheDacGoesOnThePrinterPortItNames) {
  const uint16_t ports[] = {0x378, 0x278, 0x3BC};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    pc::Machine m(Configured({"DAC=" + std::to_string(n)}));
    // The BIOS table lists every printer port the machine has.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(
          m.memory.Read16(pc::Physical(pc::kBiosDataSegment, static_cast<uint16_t>(pc::kBiosPrinterPorts + 2 * i))),
          ports[i]);
    }
    ASSERT_NE(m.dac, nullptr);
    m.bus.Out8(ports[n - 1], 0x5A);
    EXPECT_EQ(m.bus.In8(ports[n - 1]), 0x5A);
    EXPECT_EQ(Notes(m), "");
  }
  // A machine with one printer port has no second one for the DAC.
  pc::MachineConfig one = Configured({"DAC=2"});
  one.printerPorts = {0x378};
  const pc::Machine m(one);
  EXPECT_EQ(m.dac, nullptr);
  ASSERT_EQ(m.CardNotes().size(), 1u);
  EXPECT_TRUE(Has(m.CardNotes()[0], "printer port 2 is not on this PC")) << m.CardNotes()[0];
}

}  // namespace
