#include "OplSynth.h"

namespace pc {

struct OplSynth::Impl {};

OplSynth::OplSynth(uint32_t) {}
OplSynth::~OplSynth() = default;

void OplSynth::Write(uint8_t, uint8_t) {}
int16_t OplSynth::Generate() { return 0; }

bool OplSynth::Heard() { return false; }

}  // namespace pc
