// Feeds arbitrary bytes to the module loader and plays whatever loads for a few seconds
// through the software mixer, so that no header, order list, pattern or sample table can
// make the loader, the sequencer, the effect handlers or the mixer read or write outside
// the song's memory and the ring. The input's size picks the mixer's byte layout and the
// mixing rate, so that every layout meets every kind of module without changing the bytes
// a module file seeds the run with.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "music/DriverTable.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Sequencer.h"
#include "pc/Machine.h"

namespace {

using namespace music;

MusicResult InitScaled() {
  BuildVolumeTableScaled(song.channelCount);
  return Ok();
}
MusicResult InitStereo() {
  BuildVolumeTableScaled(static_cast<uint8_t>((song.channelCount + 1) / 2));
  return Ok();
}
MusicResult InitDivided() {
  BuildVolumeTableDivided(song.channelCount);
  return Ok();
}
MusicResult InitSpeaker() {
  mixRate10 = static_cast<uint16_t>(mixRate10 / 2);
  BuildVolumeTableDivided(song.channelCount);
  return Ok();
}
void Nothing() {}

// The drivers' layouts without their hardware: what Init builds and how a tick is laid out.
struct Layout {
  MusicResult (*init)();
  void (*render)();
  void (*setTempo)(uint8_t);
};
constexpr Layout kLayouts[] = {
    {InitScaled, RenderTickBlaster, SetTempoMono},    {InitStereo, RenderTickBlasterPro, SetTempoDouble},
    {InitSpeaker, RenderTickSpeaker, SetTempoDouble}, {InitDivided, RenderTickAdlib, SetTempoMono},
    {InitScaled, RenderTickDac, SetTempoMono},
};
constexpr size_t kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];
constexpr uint16_t kRates10[] = {800, kDefaultMixRate10, 4100, 4800};

// Passes of the producer: about four seconds of song at the default tempo.
constexpr int kPasses = 200;

pc::Machine& FuzzMachine() { return fuzzsupport::FuzzMachine(true); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzMachine();
  const Layout& layout = kLayouts[size % kLayoutCount];
  DriverTable driver = {kDeviceBlaster,  MakeTemplate("$"), layout.init, Nothing, Nothing, layout.render,
                        layout.setTempo, MixerChannelLevel, 0,           0,       0};
  ResetPlayer();
  ClearDriverList();
  RegisterDriver(driver);
  if (!LoadModule(data, size).failed) {
    const uint16_t rate = kRates10[size / kLayoutCount % 4];
    if (!StartPlayer(rate, kDeviceBlaster, 0x220, 5, 1).failed) {
      for (int pass = 0; pass < kPasses; ++pass) {
        // The output side has played everything: the whole ring is room again.
        outputRing.readPos.store(static_cast<uint16_t>((outputRing.writePos.load() - 1) & kRingMask));
        FillRing();
        for (uint8_t c = 0; c < song.channelCount; ++c) (void)GetChannelLevel(c);
      }
    }
  }
  ResetPlayer();
  ClearDriverList();
  FreeModule();
  return 0;
}
