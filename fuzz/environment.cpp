// Arbitrary bytes as the DOS environment block that the program segment prefix names:
// detection reads it and matches every driver's template against its entries, for a
// detection over all drivers and for each device asked for by number. What it reports
// must be a device that has a driver, and setup's record of it must be printable.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "music/Detect.h"
#include "music/DriverTable.h"
#include "music/Setup.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace {

using namespace music;

pc::Machine& FuzzMachine() { return fuzzsupport::FuzzMachine(false); }

void Require(bool condition, const char* promise) {
  if (!condition) fuzzsupport::BrokenPromise("fuzz_environment", promise);
}

bool Registered(SoundDevice device) {
  for (int slot = 0; slot < kDriverSlots && !SlotEmpty(slot); ++slot)
    if (driverList[slot]->device == device) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc::Machine& machine = FuzzMachine();
  const pc::DosLayout& layout = machine.dos.Layout();
  const size_t blockBytes = static_cast<size_t>(layout.environmentParagraphs) * 16;
  if (size > blockBytes) return -1;
  // The rest of the block is what an input without its closing entry runs on into.
  uint8_t* block = pc::Linear(layout.environmentSegment, 0);
  std::memset(block, 0, blockBytes);
  if (size > 0) std::memcpy(block, data, size);

  ClearDriverList();
  RegisterDrivers();
  for (SoundDevice request = kDeviceDetect; request <= kDeviceNoSound; ++request) {
    SoundDevice device = request;
    uint16_t port = 0xDEAD;
    uint8_t irq = 0xEE, dma = 0xEE;
    const MusicResult result = DetectDevice(device, port, irq, dma);
    if (result.failed) {
      Require(result.code == kErrNoDriver || result.code == kErrTemplateMismatch, "a refusal is 0x107 or 0x109");
      Require(device == request && port == 0xDEAD && irq == 0xEE && dma == 0xEE, "a refusal writes nothing");
      continue;
    }
    Require(Registered(device), "the device found has a driver");
    Require(request == kDeviceDetect || device == request, "a device asked for is the one found");
    Require(irq <= 19 && dma <= 9, "a line and a channel are one or two digits");
    RecordDeviceSettings(device, port, irq, dma);
    Require(deviceSettings.portText.size() == 3, "the port is three digits");
  }
  ClearDriverList();
  return 0;
}
