#pragma once
#include <cstdint>
#include <deque>

#include "Clock.h"
#include "HardwareNotes.h"
#include "Scheduler.h"
#include "SoundStream.h"

namespace pc {

class DmaController;
class InterruptControllers;
class PortBus;

struct BlasterSettings {
  uint16_t port = 0x220;
  uint8_t irq = 7;
  uint8_t dma = 1;
  uint16_t dspVersion = 0x0405;  // major * 256 + minor
};

// A Sound Blaster card: the DSP with its reset, command and data ports, 8-bit output by
// DMA (single-cycle, auto-initialise and the 16-bit card's own commands), the Pro mixer's
// stereo and filter bits, and the end-of-block interrupt on its line.
//
// Timing: from the moment a rate is set the DSP's sample clock runs, one byte every
// 1/rate seconds, counted from that moment in exact PIT clocks. Each tick of it takes a
// byte by DMA while a transfer runs (or plays silence when none does), so the stream is
// continuous and in step with virtual time. In stereo the bytes go alternately right and
// left: after a reset the first byte is a right one, which is why drivers send a single
// byte before a stereo stream. The 16-bit card's own stereo command starts on the left.
//
// As strict as the chip where a driver can tell: a block's interrupt is raised only once
// the previous one was acknowledged (a read of base+0Eh for 8-bit ones, base+0Fh for the
// 16-bit card's 16-bit one), the high-speed commands leave the DSP deaf to commands until a
// reset, and the 16-bit card's mode byte may ask for signed samples.
class SoundBlaster : public SoundSource, public TimedDevice {
public:
  SoundBlaster(const BlasterSettings& settings, const Clock& clock, Scheduler& scheduler, InterruptControllers& pic,
               DmaController& dma, PortBus& bus);
  ~SoundBlaster() override;
  SoundBlaster(const SoundBlaster&) = delete;
  SoundBlaster& operator=(const SoundBlaster&) = delete;

  const char* Name() const override { return "Sound Blaster"; }
  void RenderUpTo(uint64_t now) override;
  uint64_t NextDue() const override;
  void RunUntil(uint64_t now) override;

  const BlasterSettings& Settings() const { return settings_; }
  bool Stereo() const;
  bool SpeakerOn() const { return speaker_; }
  bool Transferring() const { return transfer_.active; }
  uint8_t MixerRegister(uint8_t index) const { return mixer_[index]; }
  // The DSP's byte rate as set (time constant or output rate), in hertz.
  SoundRate ByteRate() const { return byteRate_; }
  // Every byte taken by DMA so far, in order, when recording is on (tests).
  bool recordFetched = false;
  std::vector<uint8_t> fetched;
  // Where it notes what a real card would not have taken; none when null.
  HardwareNotes* notes = nullptr;

private:
  struct Transfer {
    bool active = false;
    bool autoInit = false;
    bool paused = false;
    bool exitAfterBlock = false;
    uint32_t length = 0;     // bytes per block
    uint32_t remaining = 0;  // bytes left in this block
  };

  void WriteDsp(uint8_t v);
  void RunCommand();
  void Reset();
  void SetByteRate(SoundRate rate);
  void StartTransfer(uint32_t length, bool autoInit, bool leftFirst, bool signedSamples = false);
  void BeginRun();
  // Slot n of the running clock completes at this time.
  uint64_t SlotTime(uint64_t slot) const;
  uint64_t SlotsBy(uint64_t t) const;
  void PlaySlots(uint64_t count);
  void PlayByte(uint8_t b);
  int ParameterCount(uint8_t command) const;
  bool Pro() const { return settings_.dspVersion >= 0x0300; }
  // Sets an interrupt waiting for its acknowledge; raises the line if it was low.
  void RaiseInterrupt(bool& pending);
  void NoteWrite();
  void CheckRate();

  BlasterSettings settings_;
  const Clock& clock_;
  Scheduler& scheduler_;
  InterruptControllers& pic_;
  DmaController& dma_;
  PortBus& bus_;

  bool resetHigh_ = false;
  std::deque<uint8_t> output_;  // bytes for the read-data port
  uint64_t outputReadyAt_ = 0;
  uint8_t command_ = 0;
  bool haveCommand_ = false;
  uint8_t params_[3] = {};
  int paramCount_ = 0;
  bool speaker_ = false;
  bool irqPending_ = false;     // the 8-bit interrupt, until base+0Eh is read
  bool irqPending16_ = false;   // the 16-bit one, until base+0Fh is read
  bool highSpeed_ = false;      // after 0x90/0x91: deaf to commands until a reset
  bool signedSamples_ = false;  // the 16-bit card's 0xC6 mode bit 4
  uint64_t resetRaisedAt_ = 0;
  uint64_t lastWriteAt_ = 0;
  bool written_ = false;       // a DSP byte came since the last reset
  bool statusPolled_ = false;  // the write status was read since that byte
  uint8_t mixerIndex_ = 0;
  uint8_t mixer_[256] = {};
  uint16_t blockSize_ = 0x7FF;    // 0x48's length - 1
  bool sixteenStereo_ = false;    // the 16-bit card's 0xC6 mode bit 5
  uint16_t sixteenRate_ = 22050;  // the 16-bit card's output rate (0x41), frames a second

  SoundRate byteRate_{};
  bool clockRunning_ = false;
  uint64_t origin_ = 0;      // virtual time of slot 0
  uint64_t slotsDone_ = 0;   // slots played since origin_
  bool nextIsLeft_ = false;  // stereo: the next byte's side
  uint8_t left_ = 128, right_ = 128, mono_ = 128;
  Transfer transfer_;
};

}  // namespace pc
