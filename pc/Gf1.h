#pragma once
#include <cstdint>
#include <vector>

#include "Clock.h"
#include "SoundStream.h"

namespace pc {

class PortBus;

// The ULTRASND variable's card: port (hexadecimal), playback DMA, record DMA, GF1 line,
// MIDI line, as in "240,1,1,11,7".
struct UltrasoundSettings {
  uint16_t port = 0x240;
  uint8_t dma = 1;
  uint8_t recordDma = 1;
  uint8_t irq = 11;
  uint8_t midiIrq = 7;
};

// The GF1 of a Gravis Ultrasound as a voice engine: up to 32 voices that play signed 8-bit
// samples (or, with the voice's bit 2, signed 16-bit words) from the card's own memory,
// forwards or backwards, each with its loop (one way or both ways), a frequency control in 1/1024
// samples per frame, a 12-bit logarithmic volume with ramps and a pan position 0..15.
// The chip plays 617400 / (active voices) frames a second; each frame it adds every
// running voice, interpolated between two bytes, at its volume and pan.
//
// Ports, relative to the base: +0 mix control, +0x102 voice select, +0x103 register
// select, +0x104 data low (or the 16-bit data word), +0x105 data high, +0x107 the card
// memory byte at the address in registers 0x43/0x44. An 8-bit register is the high byte
// of the data word; a byte written to the low or high port changes that half at once.
// Voice registers are read at their number + 0x80.
//
// Timing: from the moment the reset register lets the chip run, its frame clock runs in
// exact PIT clocks from that moment; a change of the active voices starts a new run at
// the new rate. The chip renders up to now before every access that changes or reads its
// state, so the stream is continuous in virtual time.
//
// Its DMA, timers and sampling come up switched off after a reset, and the registers
// that control them (0x41, 0x45, 0x49) are only kept: the chip never raises its line.
// A driver that runs on the PC's timer and uploads by hand, writing 0 to all three, sees
// the card it expects.
class Gf1 : public SoundSource {
public:
  // memoryBytes: card memory fitted (0 .. 1 MB); addresses above it read 0xFF.
  Gf1(const UltrasoundSettings& settings, uint32_t memoryBytes, const Clock& clock, PortBus& bus);
  ~Gf1() override;
  Gf1(const Gf1&) = delete;
  Gf1& operator=(const Gf1&) = delete;

  const char* Name() const override { return "Gravis Ultrasound"; }
  void RenderUpTo(uint64_t now) override;

  struct Voice {
    // bit 0 stopped, bit 1 stop, bit 2 16-bit samples, bit 3 loop, bit 4 both ways, bit 6
    // backwards
    uint8_t control = 0x03;
    uint16_t frequency = 0;  // 1/1024 sample per frame
    uint32_t start = 0;      // loop start, end and position: address << 10 | fraction
    uint32_t end = 0;
    uint32_t position = 0;
    uint8_t rampRate = 0;   // bits 0..5 step, bits 6..7 every 1, 8, 64 or 512 frames
    uint8_t rampStart = 0;  // ramp bounds: the volume's high byte
    uint8_t rampEnd = 0;
    uint8_t rampControl = 0x03;  // bit 0 stopped, bit 1 stop, bit 6 downwards
    uint16_t volume = 0;         // bits 4..15: exponent (4 bits) and mantissa (8 bits)
    uint8_t pan = 7;             // 0 left .. 15 right
  };

  const UltrasoundSettings& Settings() const { return settings_; }
  uint32_t MemoryBytes() const { return memoryBytes_; }
  uint8_t MemoryAt(uint32_t address) const;
  const Voice& VoiceState(int voice) const { return voices_[voice & 31]; }
  int ActiveVoices() const { return activeVoices_; }
  // Frames a second as the active voices set it.
  SoundRate FrameRate() const { return {kGf1Clock, static_cast<uint64_t>(activeVoices_)}; }
  bool Running() const { return (reset_ & kResetRun) != 0; }
  // Whether the voices reach the line out: the DAC enabled and the mix control's output on.
  bool Audible() const { return (reset_ & kResetDac) != 0 && (mixControl_ & kMixOutputOff) == 0; }
  // The volume register's value (bits 4..15 used) as a gain, where 1 << 24 is unity.
  static int64_t Gain(uint16_t volume);

  // Every register write, in order, when recording is on (tests).
  struct RegisterWrite {
    uint8_t voice;
    uint8_t reg;
    uint16_t value;  // the register's value after the write
  };
  bool recordWrites = false;
  std::vector<RegisterWrite> writes;

  static constexpr uint64_t kGf1Clock = 617400;

private:
  static constexpr uint8_t kResetRun = 0x01, kResetDac = 0x02;
  static constexpr uint8_t kMixOutputOff = 0x02;

  uint8_t ReadPort(uint16_t offset);
  void WritePort(uint16_t offset, uint8_t value);
  uint16_t ReadRegister();
  // bytes: 1 low byte only, 2 high byte only, 3 the whole word.
  void WriteRegister(uint16_t value, int bytes);
  void WriteVoiceRegister(Voice& v, uint8_t reg, uint16_t word);
  void Reset();
  void BeginRun();
  uint64_t FrameTime(uint64_t frame) const;
  uint64_t FramesBy(uint64_t t) const;
  void Play(uint64_t frames);
  // Adds a playing or ramping voice's frames.
  void RenderVoice(Voice& v, double* left, double* right, uint32_t frames);
  // A ramping voice frame by frame, its gain moving with the ramp.
  void RenderRamp(Voice& v, double* left, double* right, uint32_t frames);
  template <bool kSixteenBits>
  void RenderSteady(Voice& v, double* left, double* right, uint32_t frames, int64_t gain, int64_t panLeft,
                    int64_t panRight) const;
  int32_t SampleAt(uint32_t address) const { return static_cast<int8_t>(MemoryAt(address)); }
  // A 16-bit voice's address counts words within its 256 KB bank (so both bytes lie within
  // the address space).
  int32_t Sample16At(uint32_t address) const {
    const uint32_t byte = (address & 0xC0000) | (address & 0x1FFFF) << 1;
    return static_cast<int16_t>(memory_[byte] | memory_[byte + 1] << 8);
  }

  UltrasoundSettings settings_;
  const Clock& clock_;
  PortBus& bus_;
  uint32_t memoryBytes_;
  // The whole address space, what is not fitted reading 0xFF as nothing on the bus would,
  // so that a voice reads any address without a test; one byte more repeats byte 0, so
  // that a sample and the one after it read without wrapping the address.
  std::vector<uint8_t> memory_;

  Voice voices_[32];
  uint8_t voiceSelect_ = 0;
  uint8_t registerSelect_ = 0;
  uint8_t mixControl_ = 0x03;
  uint8_t reset_ = 0;
  uint8_t activeRegister_ = 0xCD;
  int activeVoices_ = 14;
  uint32_t dramAddress_ = 0;
  uint8_t dmaControl_ = 0, timerControl_ = 0, samplingControl_ = 0;

  uint64_t origin_ = 0;       // virtual time of frame 0 of the run
  uint64_t framesDone_ = 0;   // frames played since origin_
  uint64_t nextFrameAt_ = 0;  // when the next frame completes
  uint64_t rampClock_ = 0;    // frames since the chip left reset, for the ramp rates
};

}  // namespace pc
