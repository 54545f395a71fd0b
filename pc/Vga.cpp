#include "Vga.h"

#include <cstring>

#include "PortBus.h"

namespace pc {
namespace {

constexpr uint8_t kTextAttribute = 0x07;

// The BIOS's 16 text colours, then a grey ramp, as mode set loads them.
void LoadDefaultPalette(std::array<DacEntry, 256>& dac) {
  static constexpr uint8_t ega[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  dac.fill({});
  for (int i = 0; i < 16; ++i) dac[i] = {ega[i][0], ega[i][1], ega[i][2]};
  for (int i = 0; i < 16; ++i) dac[16 + i] = {grey[i], grey[i], grey[i]};
}

}  // namespace

Vga::Vga(Memory& memory, Clock& clock) : memory_(memory), clock_(clock) { SetMode(0x03); }

void Vga::BindPorts(PortBus& bus) {
  bus.Bind(0x3C7, 0x3C9,
           {[this](uint16_t port) -> uint8_t {
              if (port != 0x3C9) return 0;
              const DacEntry& e = dac_[readIndex_];
              const uint8_t v = readComponent_ == 0 ? e.red : readComponent_ == 1 ? e.green : e.blue;
              if (++readComponent_ == 3) {
                readComponent_ = 0;
                ++readIndex_;
              }
              return v;
            },
            [this](uint16_t port, uint8_t v) {
              if (port == 0x3C7) {
                readIndex_ = v;
                readComponent_ = 0;
              } else if (port == 0x3C8) {
                writeIndex_ = v;
                writeComponent_ = 0;
              } else {
                v &= 0x3F;  // the DAC keeps six bits
                if (writeComponent_ == 0) pending_.red = v;
                else if (writeComponent_ == 1) pending_.green = v;
                else pending_.blue = v;
                if (++writeComponent_ == 3) {
                  dac_[writeIndex_++] = pending_;
                  writeComponent_ = 0;
                }
              }
            },
            {},
            {}});
  bus.Bind(kStatusPort, kStatusPort, {[this](uint16_t) { return ReadStatus(); }, {}, {}, {}});
  statusHandler_ = bus.HandlerOf(kStatusPort);
}

bool Vga::OwnsStatus(const PortBus& bus, uint16_t port) const {
  return port == kStatusPort && statusHandler_ >= 0 && bus.HandlerOf(port) == statusHandler_;
}

uint64_t Vga::FrameAt(uint64_t clocks) const { return clocks * kRefreshHz / kPitHz; }

uint64_t Vga::FrameStart(uint64_t frame) const { return (frame * kPitHz + kRefreshHz - 1) / kRefreshHz; }

bool Vga::InRetrace(uint64_t clocks) const { return clocks - FrameStart(FrameAt(clocks)) < kRetraceClocks; }

void Vga::NoteRefreshes() {
  const uint64_t frame = FrameAt(clock_.Now());
  if (frame > lastRetraceFrame_) {
    lastRetraceFrame_ = frame;
    if (onRetrace) onRetrace(frame);
  }
}

void Vga::SetMode(uint8_t mode) {
  mode_ = mode;
  ++modeSets_;
  LoadDefaultPalette(dac_);
  if (mode == 0x13) {
    std::memset(memory_.At(kVideoGraphicsSegment, 0), 0, 0x10000);
  } else {
    uint8_t* t = memory_.At(kVideoTextSegment, 0);
    for (int i = 0; i < kTextColumns * kTextRows; ++i) {
      t[2 * i] = ' ';
      t[2 * i + 1] = kTextAttribute;
    }
  }
  SetCursor(0, 0);
}

void Vga::SetCursor(int row, int column) {
  cursorRow_ = row;
  cursorColumn_ = column;
  memory_.Write8(Physical(kBiosDataSegment, 0x50), static_cast<uint8_t>(column));
  memory_.Write8(Physical(kBiosDataSegment, 0x51), static_cast<uint8_t>(row));
}

void Vga::ScrollUp() {
  uint8_t* t = memory_.At(kVideoTextSegment, 0);
  std::memmove(t, t + 2 * kTextColumns, 2 * kTextColumns * (kTextRows - 1));
  for (int c = 0; c < kTextColumns; ++c) {
    t[2 * ((kTextRows - 1) * kTextColumns + c)] = ' ';
    t[2 * ((kTextRows - 1) * kTextColumns + c) + 1] = kTextAttribute;
  }
}

void Vga::PutChar(uint8_t c) {
  if (mode_ != 0x03) return;
  int row = cursorRow_, col = cursorColumn_;
  if (c == '\r') {
    col = 0;
  } else if (c == '\n') {
    ++row;
  } else if (c == '\b') {
    if (col > 0) --col;
  } else if (c == 7) {
    // the bell makes no mark
  } else {
    uint8_t* cell = memory_.At(kVideoTextSegment, static_cast<uint16_t>(2 * (row * kTextColumns + col)));
    cell[0] = c;
    if (++col == kTextColumns) {
      col = 0;
      ++row;
    }
  }
  if (row == kTextRows) {
    ScrollUp();
    row = kTextRows - 1;
  }
  SetCursor(row, col);
}

void Vga::Int10(Regs& r) {
  if (r.ah() == 0x4F) {
    if (onVbe) {
      onVbe(r);
    } else {
      r.ax = 0x014F;  // function supported is not said: no VBE
    }
    return;
  }
  switch (r.ah()) {
    case 0x00:
      if (r.al() == 0x13 || r.al() == 0x03) SetMode(r.al());
      break;
    case 0x02:
      if (r.dh() < kTextRows && r.dl() < kTextColumns) SetCursor(r.dh(), r.dl());
      break;
    case 0x03:
      r.SetDh(static_cast<uint8_t>(cursorRow_));
      r.SetDl(static_cast<uint8_t>(cursorColumn_));
      r.cx = 0x0607;
      break;
    case 0x09:
      if (mode_ == 0x03) {
        const int start = cursorRow_ * kTextColumns + cursorColumn_;
        for (int i = 0; i < r.cx && start + i < kTextColumns * kTextRows; ++i) {
          uint8_t* cell = memory_.At(kVideoTextSegment, static_cast<uint16_t>(2 * (start + i)));
          cell[0] = r.al();
          cell[1] = r.bl();
        }
      }
      break;
    case 0x0E: PutChar(r.al()); break;
    case 0x0F:
      r.SetAl(mode_);
      r.SetAh(kTextColumns);
      r.SetBh(0);
      break;
    default: break;
  }
}

}  // namespace pc
