#include "Dac.h"

#include "../Mixer.h"
#include "../Sequencer.h"
#include "BlasterCard.h"
#include "TimerOutput.h"
#include "pc/Bios.h"
#include "pc/Pc.h"

namespace music {

TimerEventClock dacClock{};
uint16_t dacOutputPort = 0;

namespace {

using namespace timer_output;

constexpr int kPrinters = 3;

void DacHandler() {
  const auto r = static_cast<uint16_t>((outputRing.readPos.load(std::memory_order_relaxed) + 1) & kRingMask);
  outputRing.readPos.store(r, std::memory_order_relaxed);
  pc::Out8(dacOutputPort, outputRing.bytes[r]);
  EndTimerInterrupt(dacClock, kLine0Eoi, kLine0Eoi);
}

// The BIOS names up to three printers; any other number names none, like an empty entry.
MusicResult DacInit() {
  dacDriver.irq = 0;
  const uint16_t printer = dacDriver.port;
  if (printer < 1 || printer > kPrinters) return Fail(kErrNoPrinterPort);
  const uint8_t* entry = pc::Linear(pc::kBiosDataSegment, static_cast<uint16_t>(pc::kBiosPrinterPorts + 2 * (printer - 1)));
  dacOutputPort = static_cast<uint16_t>(entry[0] | entry[1] << 8);
  if (dacOutputPort == 0) return Fail(kErrNoPrinterPort);
  BuildVolumeTableScaled(sequencer.channelCount);
  return Ok();
}

void DacStart() {
  pc::DisableInterrupts();
  blaster::InstallHandler(0, DacHandler);
  const uint16_t count = TimerCountFor(mixRate10);
  SetTimerCount(count);
  StartTimerEventClock(dacClock, count, PassBytes());
  pc::EnableInterrupts();
}

void DacStop() {
  pc::DisableInterrupts();
  SetTimerCount(0);
}

}  // namespace

DriverTable dacDriver = {kDeviceDac,   MakeTemplate(DeviceTemplate(kDeviceDac)),
                         DacInit,      DacStart,
                         DacStop,      RenderTickDac,
                         SetTempoMono, MixerChannelLevel,
                         0,            0,
                         0};

MusicResult RegisterDac() { return RegisterDriver(dacDriver); }

}  // namespace music
