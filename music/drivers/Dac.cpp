/*
 * Init turns the printer number in dacDriver.port into the I/O address dacOutputPort, so it has to
 * succeed before Start lets the timer handler write there. From then on the handler alone moves
 * sound from outputRing to the port, while Start and Stop only change the timer's pace. The build
 * picks one of two variants, which share the port lookup but keep time with different helpers.
 */
#include "Dac.h"

#include <algorithm>

#include "../Mixer.h"
#include "../Sequencer.h"
#include "BlasterCard.h"
#include "TimerOutput.h"
#include "pc/Bios.h"
#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {

uint16_t dacOutputPort = 0;

namespace {

constexpr int kPrinters = 3;

// The BIOS names up to three printers; any other number names none, like an empty entry.
bool FindPrinterPort() {
  const uint16_t printer = dacDriver.port;
  if (printer < 1 || printer > kPrinters) return false;
  // Table entries are two bytes, low byte first: printer 2 reads offset 2, and bytes 78h 03h give
  // 378h. An empty entry leaves dacOutputPort 0, while a number out of range leaves it unchanged.
  const uint8_t* entry =
      pc::Linear(pc::kBiosDataSegment, static_cast<uint16_t>(pc::kBiosPrinterPorts + 2 * (printer - 1)));
  dacOutputPort = static_cast<uint16_t>(entry[0] | entry[1] << 8);
  return dacOutputPort != 0;
}

}  // namespace

#if MUSIC_OLDER_VARIANT
timer_output::OlderTimerOutput dacOutput{};

namespace {

using namespace timer_output;

void DacHandler() {
  pc::Out8(dacOutputPort, NextRingByte());
  OlderTimerStep(dacOutput);
}

// One ring byte per sample: half the tick's bytes that StartPlayer fixed.
MusicResult DacInit() {
  dacDriver.irq = 0;
  if (!FindPrinterPort()) return Fail(kErrNoPrinterPort);
  outputRing.chunkBytes.store(static_cast<uint16_t>(outputRing.chunkBytes.load() / 2));
  return Ok();
}

// A count of 65536 div r; the previous handler every r interrupts, about once per 65536
// clocks.
void DacStart() {
  // The floor of 1 keeps the division defined; 65536 / 1 then wraps to 0, which the timer chip
  // counts as 65536. A rate of 10 gives 6553, and ten of those make 65530 clocks.
  const uint16_t r = std::max<uint16_t>(rateValue, 1);
  StartOlderTimerOutput(dacOutput, DacHandler, static_cast<uint16_t>(65536 / r), r);
}

void DacStop() { StopOlderTimerOutput(dacOutput); }

}  // namespace

DriverTable dacDriver = {
    MakeTemplate(DeviceTemplate(kDeviceDac)), DacInit, DacStart, DacHandler, DacStop, RenderTickMono, 0, 0, 0};
#else
TimerEventClock dacClock{};

namespace {

using namespace timer_output;

void DacHandler() {
  // readPos moves before the read, so it names the byte last played; the mask wraps it at the
  // ring's end.
  const auto r = static_cast<uint16_t>((outputRing.readPos.load(std::memory_order_relaxed) + 1) & kRingMask);
  outputRing.readPos.store(r, std::memory_order_relaxed);
  pc::Out8(dacOutputPort, outputRing.bytes[r]);
  EndTimerInterrupt(dacClock, kLine0Eoi, kLine0Eoi);
}

MusicResult DacInit() {
  dacDriver.irq = 0;
  if (!FindPrinterPort()) return Fail(kErrNoPrinterPort);
  BuildVolumeTableScaled(sequencer.channelCount);
  return Ok();
}

void DacStart() {
  // Interrupts stay off until vector, timer count and dacClock agree, or the handler could run on
  // a clock not yet started.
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

DriverTable dacDriver = {kDeviceDac,
                         MakeTemplate(DeviceTemplate(kDeviceDac)),
                         DacInit,
                         DacStart,
                         DacStop,
                         RenderTickDac,
                         SetTempoMono,
                         MixerChannelLevel,
                         0,
                         0,
                         0};

MusicResult RegisterDac() { return RegisterDriver(dacDriver); }
#endif

}  // namespace music::inline MUSIC_BUILD
