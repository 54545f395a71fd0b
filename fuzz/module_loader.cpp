// Feeds arbitrary bytes to the module loader and plays whatever loads, so that a bad
// header, order list or sample table can never make the loader or the sequencer read
// outside the song's memory.
#include <cstddef>
#include <cstdint>

#include "music/Channel.h"
#include "music/Module.h"
#include "music/Sequencer.h"
#include "pc/Machine.h"

namespace {

pc::Machine& FuzzMachine() {
  static pc::Machine machine([] {
    pc::MachineConfig config;
    config.dos.heapParagraphs = 0x100;
    return config;
  }());
  static pc::ScopedMachine use(machine);
  return machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzMachine();
  const music::MusicResult result = music::LoadModule(data, size);
  if (!result.failed) {
    for (int tick = 0; tick < 2000; ++tick) {
      music::SequencerTick();
      for (int c = 0; c < music::sequencer.channelCount; ++c) {
        music::Channel& channel = music::channels[c];
        music::RunChannelHandler(channel);
        // What a renderer does with the channel: read the sample at its position.
        volatile uint8_t sample = channel.block[channel.position];
        (void)sample;
      }
    }
  }
  music::FreeModule();
  return 0;
}
