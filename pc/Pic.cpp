#include "Pic.h"

#include <bit>
#include <string>

#include "PortBus.h"

namespace pc {
namespace {
// Out of line, so that the end of every interrupt does not build the note's text.
[[gnu::noinline, gnu::cold]] void NoteUnneededEoi(HardwareNotes* notes, int chip, int line) {
  Note(notes, NoteKind::kEndOfInterruptUnneeded, [&] {
    const std::string which = line < 0 ? std::string("non-specific") : "specific for line " + std::to_string(line);
    return which + ", " + (chip == 0 ? "primary" : "secondary") + " controller";
  });
}
}  // namespace

InterruptControllers::InterruptControllers() {
  chips_[0].vectorBase = 0x08;
  chips_[1].vectorBase = 0x70;
  // Timer, keyboard and the cascade open, as DOS leaves them; every card's line closed.
  chips_[0].imr = 0xB8;
  chips_[1].imr = 0xBE;
}

template <int chip>
void InterruptControllers::WritePort(uint16_t port, uint8_t v) {
  Chip& c = chips_[chip];
  if (port == (chip == 0 ? 0x20 : 0xA0)) {
    // The end of an interrupt: a line in service cleared without the general decoding.
    if (chip == 0 && EndOfInterrupt(v)) return;
    if ((v & 0xF8) == kSpecificEoi && (c.isr >> (v & 7) & 1) != 0) {
      c.isr = static_cast<uint8_t>(c.isr & ~(1u << (v & 7)));
      Update();
      return;
    }
    if (v == kNonSpecificEoi && c.isr != 0) {
      c.isr = static_cast<uint8_t>(c.isr & (c.isr - 1));
      Update();
      return;
    }
    WriteCommand(chip, v);
  } else {
    WriteData(c, v);
  }
  Update();
}

void InterruptControllers::BindPorts(PortBus& bus) {
  for (int chip = 0; chip < 2; ++chip) {
    const auto base = static_cast<uint16_t>(chip == 0 ? 0x20 : 0xA0);
    const Callback<void(uint16_t, uint8_t)> write =
        chip == 0 ? Callback<void(uint16_t, uint8_t)>([this](uint16_t port, uint8_t v) { WritePort<0>(port, v); })
                  : Callback<void(uint16_t, uint8_t)>([this](uint16_t port, uint8_t v) { WritePort<1>(port, v); });
    bus.Bind(base, static_cast<uint16_t>(base + 1),
             {[this, chip, base](uint16_t port) -> uint8_t {
                const Chip& c = chips_[chip];
                if (port == base) return c.readIsr ? c.isr : c.irr;
                return c.imr;
              },
              write,
              {},
              {}});
  }
}

void InterruptControllers::WriteCommand(int chip, uint8_t v) {
  Chip& c = chips_[chip];
  if (v & 0x10) {
    // ICW1 starts the initialisation: masks, requests and service state all clear.
    c.initStep = 2;
    c.expectIcw3 = (v & 0x02) == 0;
    c.expectIcw4 = (v & 0x01) != 0;
    c.imr = 0;
    c.isr = 0;
    c.irr = 0;
    c.autoEoi = false;
    c.readIsr = false;
    return;
  }
  if ((v & 0x18) == 0x08) {  // OCW3
    if (v & 0x02) c.readIsr = (v & 0x01) != 0;
    return;
  }
  // OCW2: the end-of-interrupt commands (rotation is not used by anything here).
  switch (v & 0xE0) {
    case 0x20: {  // non-specific: the highest-priority line in service
      const int line = LowestBit(c.isr);
      if (line >= 0) {
        c.isr = static_cast<uint8_t>(c.isr & ~(1u << line));
      } else {
        NoteUnneededEoi(notes, chip, -1);
      }
      break;
    }
    case 0x60:  // specific
      if ((c.isr & (1u << (v & 7))) == 0) {
        NoteUnneededEoi(notes, chip, v & 7);
      }
      c.isr = static_cast<uint8_t>(c.isr & ~(1u << (v & 7)));
      break;
    default: break;
  }
}

void InterruptControllers::WriteData(Chip& c, uint8_t v) {
  switch (c.initStep) {
    case 2:
      c.vectorBase = static_cast<uint8_t>(v & 0xF8);
      c.initStep = c.expectIcw3 ? 3 : c.expectIcw4 ? 4 : 0;
      return;
    case 3: c.initStep = c.expectIcw4 ? 4 : 0; return;
    case 4:
      c.autoEoi = (v & 0x02) != 0;
      c.initStep = 0;
      return;
    default: c.imr = v; return;
  }
}

uint8_t InterruptControllers::AcknowledgeAnyway() {
  Chip& primary = chips_[0];
  const int line = line_;
  if (line < 0) return static_cast<uint8_t>(primary.vectorBase + 7);  // a spurious request
  const auto bit = static_cast<uint8_t>(1u << line);
  if (!primary.autoEoi) primary.isr = static_cast<uint8_t>(primary.isr | bit);
  if (line != kCascadeLine || !SecondaryRequests()) {
    primary.irr = static_cast<uint8_t>(primary.irr & ~bit);
    Update();
    return static_cast<uint8_t>(primary.vectorBase + line);
  }
  Chip& secondary = chips_[1];
  const int inner = Highest(secondary, 0);
  const auto innerBit = static_cast<uint8_t>(1u << inner);
  secondary.irr = static_cast<uint8_t>(secondary.irr & ~innerBit);
  if (!secondary.autoEoi) secondary.isr = static_cast<uint8_t>(secondary.isr | innerBit);
  Update();
  return static_cast<uint8_t>(secondary.vectorBase + inner);
}

}  // namespace pc
