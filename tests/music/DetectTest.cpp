#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "music/Detect.h"
#include "music/DriverTable.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

using namespace music;

MusicResult InitNothing() { return Ok(); }
void Nothing() {}
void TempoNothing(uint8_t) {}
uint16_t NoLevel(uint8_t) { return 0; }

// A driver that only carries its device's number and template: enough for detection.
DriverTable TableOf(SoundDevice device) {
  return {
      device, MakeTemplate(DeviceTemplate(device)), InitNothing, Nothing, Nothing, Nothing, TempoNothing, NoLevel, 0, 0,
      0};
}

// The order setup registers the drivers in, which is the order detection tries them.
const std::vector<SoundDevice> kSetupOrder = {kDeviceUltrasound, kDeviceBlasterPro, kDeviceBlaster,
                                              kDeviceDac,        kDeviceSpeaker,    kDeviceAdlib};

// A machine whose program sees `environment`, with these drivers registered.
class DosWithDrivers {
public:
  DosWithDrivers(const std::vector<std::string>& environment, const std::vector<SoundDevice>& drivers)
      : machine_(Config(environment)),
        use_(machine_) {
    ClearDriverList();
    for (size_t i = 0; i < drivers.size(); ++i) {
      tables_[i] = TableOf(drivers[i]);
      RegisterDriver(tables_[i]);
    }
  }
  ~DosWithDrivers() { ClearDriverList(); }
  DosWithDrivers(const DosWithDrivers&) = delete;
  DosWithDrivers& operator=(const DosWithDrivers&) = delete;

  pc::Machine& Machine() { return machine_; }

private:
  static pc::MachineConfig Config(const std::vector<std::string>& environment) {
    pc::MachineConfig c;
    c.defaultCard = false;  // the environment exactly as given
    c.environment = environment;
    return c;
  }
  pc::Machine machine_;
  pc::ScopedMachine use_;
  std::array<DriverTable, kDriverSlots> tables_{};
};

struct DetectCase {
  const char* name;
  std::vector<std::string> environment;
  SoundDevice request = kDeviceDetect;
  uint16_t code = 0;  // 0: success with the values below
  SoundDevice device = 0;
  uint16_t port = 0;
  uint8_t irq = 0, dma = 0;
  const char* deviceName = nullptr;  // what DeviceSettings then records, when given
  const char* portText = nullptr;
  std::vector<SoundDevice> drivers = kSetupOrder;
};
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detect, ChoosesTheDeviceFromTheEnvironment) {
  const DetectCase& c = GetParam();
  DosWithDrivers setup(c.environment, c.drivers);
  // Values no detection gives, so that "left alone" and "written as 0" both show.
  SoundDevice device = c.request;
  uint16_t port = 0xBEEF;
  uint8_t irq = 0xEE, dma = 0xDD;
  const MusicResult r = DetectDevice(device, port, irq, dma);
  if (c.code != 0) {
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(device, c.request);
    EXPECT_EQ(port, 0xBEEF);
    EXPECT_EQ(irq, 0xEE);
    EXPECT_EQ(dma, 0xDD);
    return;
  }
  ASSERT_FALSE(r.failed) << std::hex << r.code;
  EXPECT_EQ(device, c.device);
  EXPECT_EQ(port, c.port);
  EXPECT_EQ(irq, c.irq);
  EXPECT_EQ(dma, c.dma);
  if (c.deviceName != nullptr) {
    RecordDeviceSettings(device, port, irq, dma);
    EXPECT_EQ(deviceSettings.deviceName, c.deviceName);
    EXPECT_EQ(deviceSettings.portText, c.portText);
    EXPECT_EQ(deviceSettings.irq, c.irq);
    EXPECT_EQ(deviceSettings.dma, c.dma);
    EXPECT_EQ(deviceSettings.musicEnabled, 1);
  }
}

const char* const kPath = "PATH=C:\\DOS;C:\\";
const char* const kComspec = "COMSPEC=C:\\COMMAND.COM";

INSTANTIATE_TEST_SUITE_P(
    Environment, Detect,
    ::testing::Values(
        // Neither BLASTER, ULTRASND nor DAC: the speaker's "$" matches without looking.
        DetectCase{"NoSoundVariables",
                   {kComspec, kPath, "PROMPT=$P$G"},
                   0,
                   0,
                   kDeviceSpeaker,
                   0,
                   0,
                   0,
                   "Internal Speaker",
                   "000"},
        DetectCase{"BlasterStereo",
                   {kPath, "BLASTER=A220 I7 D1 T6"},
                   0,
                   0,
                   kDeviceBlasterPro,
                   0x220,
                   7,
                   1,
                   "Sound Blaster Pro (Stereo)",
                   "220"},
        DetectCase{"BlasterWithHighDma", {"BLASTER=A220 I7 D1 H5 T6"}, 0, 0, kDeviceBlasterPro, 0x220, 7, 1},
        DetectCase{"BlasterT4", {"BLASTER=A220 I5 D1 T4"}, 0, 0, kDeviceBlasterPro, 0x220, 5, 1},
        DetectCase{"BlasterT8", {"BLASTER=A220 I5 D1 T8"}, 0, 0, kDeviceBlasterPro, 0x220, 5, 1},
        // Below or above 4..8 the stereo template refuses the entry and the mono one,
        // which stops reading at "!", takes it.
        DetectCase{
            "BlasterT3", {"BLASTER=A220 I5 D1 T3"}, 0, 0, kDeviceBlaster, 0x220, 5, 1, "Sound Blaster (Mono)", "220"},
        DetectCase{"BlasterT1", {"BLASTER=A220 I5 D1 T1"}, 0, 0, kDeviceBlaster, 0x220, 5, 1},
        DetectCase{"BlasterT9", {"BLASTER=A220 I5 D1 T9"}, 0, 0, kDeviceBlaster, 0x220, 5, 1},
        DetectCase{"BlasterNoT", {"BLASTER=A220 I5 D1"}, 0, 0, kDeviceBlaster, 0x220, 5, 1},
        DetectCase{"LowerCaseFieldLetters", {"BLASTER=a220 i5 d1 t6"}, 0, 0, kDeviceBlasterPro, 0x220, 5, 1},
        DetectCase{"LowerCaseName", {"blaster=A220 I5 D1 T6"}, 0, 0, kDeviceSpeaker, 0, 0, 0},
        DetectCase{"Irq10",
                   {"BLASTER=A240 I10 D3 T6"},
                   0,
                   0,
                   kDeviceBlasterPro,
                   0x240,
                   10,
                   3,
                   "Sound Blaster Pro (Stereo)",
                   "240"},
        DetectCase{"Irq15", {"BLASTER=A220 I15 D0 T1"}, 0, 0, kDeviceBlaster, 0x220, 15, 0},
        // Port digits are upper-case only; a lower-case one ends the number.
        DetectCase{"HexLetterInPort",
                   {"BLASTER=A2E0 I5 D1 T6"},
                   0,
                   0,
                   kDeviceBlasterPro,
                   0x2E0,
                   5,
                   1,
                   "Sound Blaster Pro (Stereo)",
                   "2E0"},
        DetectCase{"LowerCaseHexEndsPort", {"BLASTER=A2e0 I5 D1 T6"}, 0, 0, kDeviceBlasterPro, 0x002, 5, 1},
        DetectCase{"NameWithDigitAppended", {"BLASTER2=A220 I5 D1 T6"}, 0, 0, kDeviceBlasterPro, 0x220, 5, 1},
        // The stereo template passes over the T3 entry and takes the next one.
        DetectCase{"FirstMatchingEntryDecides",
                   {"BLASTER=A220 I5 D1 T3", "BLASTER2=A240 I7 D3 T6"},
                   0,
                   0,
                   kDeviceBlasterPro,
                   0x240,
                   7,
                   3},
        DetectCase{"BlasterCutShort", {"BLASTER=A220 I5"}, 0, 0, kDeviceSpeaker, 0, 0, 0},
        // After the IRQ no D follows: neither Sound Blaster template, so on to the DAC.
        DetectCase{"DmaBeforeIrqGivesDac", {"BLASTER=A220 D1 I5 T4", "DAC=1"}, 0, 0, kDeviceDac, 1, 0, 0, "DAC", "001"},
        DetectCase{"DmaBeforeIrqGivesSpeaker", {"BLASTER=A220 D1 I5 T4"}, 0, 0, kDeviceSpeaker, 0, 0, 0},
        DetectCase{"Dac", {kPath, "DAC=2"}, 0, 0, kDeviceDac, 2, 0, 0},
        DetectCase{
            "Ultrasound", {"ULTRASND=240,1,1,11,7"}, 0, 0, kDeviceUltrasound, 0x240, 11, 1, "Gravis Ultrasound", "240"},
        DetectCase{"UltrasoundIrqAtTheEnd", {"ULTRASND=240,1,1,5"}, 0, 0, kDeviceUltrasound, 0x240, 5, 1},
        DetectCase{"UltrasoundBeforeBlaster",
                   {"BLASTER=A220 I5 D1 T6", "ULTRASND=260,5,6,12,7"},
                   0,
                   0,
                   kDeviceUltrasound,
                   0x260,
                   12,
                   5},
        // One device asked for.
        DetectCase{
            "AskedMonoTakesAStereoValue", {"BLASTER=A220 I5 D1 T6"}, kDeviceBlaster, 0, kDeviceBlaster, 0x220, 5, 1},
        DetectCase{"AskedStereoRefusesT3", {"BLASTER=A220 I5 D1 T3"}, kDeviceBlasterPro, kErrTemplateMismatch},
        DetectCase{
            "AskedUltrasoundWithoutVariable", {"BLASTER=A220 I5 D1 T6"}, kDeviceUltrasound, kErrTemplateMismatch},
        // "$" reads nothing, so port, line and channel come back as 0.
        DetectCase{"AskedSpeakerGivesZeros",
                   {"BLASTER=A220 I5 D1 T6"},
                   kDeviceSpeaker,
                   0,
                   kDeviceSpeaker,
                   0,
                   0,
                   0,
                   "Internal Speaker",
                   "000"},
        DetectCase{"AskedAdlib", {"BLASTER=A220 I5 D1 T6"}, kDeviceAdlib, 0, kDeviceAdlib, 0, 0, 0, "Adlib", "000"},
        DetectCase{"AskedDeviceNotRegistered", {kPath}, kDeviceNoSound, kErrNoDriver},
        DetectCase{"AskedDacNotRegistered",
                   {"DAC=1"},
                   kDeviceDac,
                   kErrNoDriver,
                   0,
                   0,
                   0,
                   0,
                   nullptr,
                   nullptr,
                   {kDeviceUltrasound, kDeviceBlasterPro, kDeviceBlaster}},
        DetectCase{"EndOfTheList",
                   {kPath},
                   0,
                   kErrNoDriver,
                   0,
                   0,
                   0,
                   0,
                   nullptr,
                   nullptr,
                   {kDeviceUltrasound, kDeviceBlasterPro, kDeviceBlaster, kDeviceDac}},
        DetectCase{"EmptyList", {"BLASTER=A220 I5 D1 T6"}, 0, kErrNoDriver, 0, 0, 0, 0, nullptr, nullptr, {}}),
    [](const ::testing::TestParamInfo<DetectCase>& c) { return std::string(c.param.name); });

// Detection follows the PSP's word at 2Ch, not where the environment usually lies.
TEST(DetectDevice, ReadsTheBlockThePspNames) {
  DosWithDrivers setup({"BLASTER=A220 I5 D1 T6"}, kSetupOrder);
  pc::Regs r;
  r.ax = 0x6200;
  pc::Intr(0x21, r);
  const uint16_t moved = 0x0400;                 // inside the original block's 32 KiB, past its entries
  const char block[] = "ULTRASND=250,3,3,15\0";  // the entry, then the empty one
  for (size_t i = 0; i < sizeof block; ++i)
    *pc::Linear(moved, static_cast<uint16_t>(i)) = static_cast<uint8_t>(block[i]);
  pc::Linear(r.bx, 0x2C)[0] = static_cast<uint8_t>(moved);
  pc::Linear(r.bx, 0x2C)[1] = static_cast<uint8_t>(moved >> 8);
  SoundDevice device = kDeviceDetect;
  uint16_t port = 0;
  uint8_t irq = 0, dma = 0;
  ASSERT_FALSE(DetectDevice(device, port, irq, dma).failed);
  EXPECT_EQ(device, kDeviceUltrasound);
  EXPECT_EQ(port, 0x250);
  EXPECT_EQ(irq, 15);
  EXPECT_EQ(dma, 3);
}

TEST(FormatHex, LowestDigitsUpperCaseWithLeadingZeros) {
  struct Case {
    uint16_t value;
    int digits;
    const char* text;
  } cases[] = {{0x220, 3, "220"},  {0x2E0, 3, "2E0"},   {1, 3, "001"},     {0, 3, "000"},
               {0x1234, 3, "234"}, {0xABCD, 4, "ABCD"}, {0xABCD, 2, "CD"}, {0x0F, 1, "F"}};
  for (const Case& c : cases) EXPECT_EQ(FormatHex(c.value, c.digits), c.text) << std::hex << c.value << " " << c.digits;
}

TEST(RecordDeviceSettings, NoSoundTurnsTheMusicOff) {
  RecordDeviceSettings(kDeviceNoSound, 0, 0, 0);
  EXPECT_EQ(deviceSettings.deviceName, "No Sound");
  EXPECT_EQ(deviceSettings.musicEnabled, 0);
  RecordDeviceSettings(kDeviceUltrasound, 0x240, 11, 1);
  EXPECT_EQ(deviceSettings.deviceName, "Gravis Ultrasound");
  EXPECT_EQ(deviceSettings.portText, "240");
  EXPECT_EQ(deviceSettings.irq, 11);
  EXPECT_EQ(deviceSettings.dma, 1);
  EXPECT_EQ(deviceSettings.musicEnabled, 1);
}

}  // namespace
