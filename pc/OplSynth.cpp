#include "OplSynth.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace pc {

struct OplSynth::Impl {
  opl3_chip opl;
};

OplSynth::OplSynth(uint32_t rate) : impl_(std::make_unique<Impl>()) { OPL3_Reset(&impl_->opl, rate); }
OplSynth::~OplSynth() = default;

void OplSynth::Write(uint8_t index, uint8_t value) { OPL3_WriteReg(&impl_->opl, index, value); }

int16_t OplSynth::Generate() {
  Bit16s frame[2];
  OPL3_Generate(&impl_->opl, frame);
  return frame[0];
}

bool OplSynth::Heard() { return true; }

}  // namespace pc
