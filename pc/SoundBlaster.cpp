#include "SoundBlaster.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

#include "Dma.h"
#include "Pic.h"
#include "PortBus.h"

namespace pc {
namespace {

__extension__ typedef unsigned __int128 Wide;

// The DSP answers a reset with 0xAA about 50 microseconds later.
constexpr uint64_t kResetAnswerClocks = 60;
constexpr uint16_t kFirstPort = 0x4, kLastPort = 0xF;
// The DSP takes a written byte in some microseconds; a driver that writes the next one
// sooner without looking at the write status may lose it.
constexpr uint64_t kDspBusyClocks = 12;
// A reset pulse shorter than 3 microseconds may not reset the DSP.
constexpr uint64_t kMinResetClocks = 4;
// Byte rates the DSPs play: 23 kHz in the normal modes, 44.1 kHz in high-speed mode and on
// the 16-bit card (a frame rate there, so twice as many bytes in stereo).
constexpr uint64_t kNormalMaxRate = 23000, kHighSpeedMaxRate = 44100;

}  // namespace

SoundBlaster::SoundBlaster(const BlasterSettings& settings, const Clock& clock, Scheduler& scheduler,
                           InterruptControllers& pic, DmaController& dma, PortBus& bus)
    : settings_(settings),
      clock_(clock),
      scheduler_(scheduler),
      pic_(pic),
      dma_(dma),
      bus_(bus) {
  const uint16_t b = settings_.port;
  bus_.Bind(static_cast<uint16_t>(b + kFirstPort), static_cast<uint16_t>(b + kLastPort),
            {[this, b](uint16_t port) -> uint8_t {
               RenderUpTo(clock_.Now());
               const uint16_t r = static_cast<uint16_t>(port - b);
               if (r == 0x5 && Pro()) return mixer_[mixerIndex_];
               if (r == 0xA) {
                 if (output_.empty() || clock_.Now() < outputReadyAt_) return 0xFF;
                 const uint8_t v = output_.front();
                 output_.pop_front();
                 return v;
               }
               if (r == 0xC) {
                 statusPolled_ = true;
                 return 0x7F;  // ready for the next byte
               }
               if (r == 0xE) {
                 irqPending_ = false;  // reading the status acknowledges the 8-bit interrupt
                 const bool ready = !output_.empty() && clock_.Now() >= outputReadyAt_;
                 return ready ? 0xFF : 0x7F;
               }
               if (r == 0xF && settings_.dspVersion >= 0x0400) irqPending16_ = false;
               return 0xFF;
             },
             [this, b](uint16_t port, uint8_t v) {
               RenderUpTo(clock_.Now());
               const uint16_t r = static_cast<uint16_t>(port - b);
               if (r == 0x4 && Pro()) {
                 mixerIndex_ = v;
               } else if (r == 0x5 && Pro()) {
                 const bool wasStereo = Stereo();
                 if (mixerIndex_ == 0x00) {
                   std::fill(std::begin(mixer_), std::end(mixer_), uint8_t{0});
                 } else {
                   mixer_[mixerIndex_] = v;
                 }
                 if (Stereo() != wasStereo && clockRunning_) BeginRun();
               } else if (r == 0x6) {
                 if (v & 1) {
                   if (!resetHigh_) resetRaisedAt_ = clock_.Now();
                   resetHigh_ = true;
                 } else if (resetHigh_) {
                   resetHigh_ = false;
                   const uint64_t held = clock_.Now() - resetRaisedAt_;
                   if (held < kMinResetClocks) {
                     Note(notes, NoteKind::kShortDspReset,
                          [&] { return "reset port high for " + std::to_string(held) + " clocks"; });
                   }
                   Reset();
                 }
               } else if (r == 0xC) {
                 NoteWrite();
                 WriteDsp(v);
               }
               scheduler_.Reschedule();
             },
             {},
             {}});
  speaker_ = settings_.dspVersion >= 0x0400;
  scheduler_.Add(this);
}

SoundBlaster::~SoundBlaster() {
  scheduler_.Remove(this);
  bus_.Unbind(static_cast<uint16_t>(settings_.port + kFirstPort), static_cast<uint16_t>(settings_.port + kLastPort));
}

bool SoundBlaster::Stereo() const { return Pro() && ((mixer_[0x0E] & 0x02) != 0 || sixteenStereo_); }

void SoundBlaster::Reset() {
  transfer_ = {};
  output_.clear();
  output_.push_back(0xAA);
  outputReadyAt_ = clock_.Now() + kResetAnswerClocks;
  haveCommand_ = false;
  paramCount_ = 0;
  speaker_ = settings_.dspVersion >= 0x0400;  // the 16-bit card's speaker is always on
  irqPending_ = irqPending16_ = false;
  highSpeed_ = false;
  signedSamples_ = false;
  written_ = false;
  sixteenStereo_ = false;
  nextIsLeft_ = false;
  mono_ = left_ = right_ = 128;
  clockRunning_ = false;
  stream.End();
}

int SoundBlaster::ParameterCount(uint8_t command) const {
  const uint16_t v = settings_.dspVersion;
  switch (command) {
    case 0x10:
    case 0x40:
    case 0xE0: return 1;
    case 0x14: return 2;
    case 0x48: return v >= 0x0200 ? 2 : 0;
    case 0x41:
    case 0x42: return v >= 0x0400 ? 2 : 0;
    default: return (command & 0xF0) == 0xC0 && v >= 0x0400 ? 3 : 0;
  }
}

void SoundBlaster::NoteWrite() {
  const uint64_t now = clock_.Now();
  if (written_ && !statusPolled_ && now - lastWriteAt_ < kDspBusyClocks) {
    Note(notes, NoteKind::kDspWriteWhileBusy,
         [&] { return "a byte " + std::to_string(now - lastWriteAt_) + " clocks after the last, status not read"; });
  }
  written_ = true;
  statusPolled_ = false;
  lastWriteAt_ = now;
}

void SoundBlaster::RaiseInterrupt(bool& pending) {
  // The line stays high while either interrupt waits for its acknowledge: no new edge, no
  // new interrupt.
  const bool lineHigh = irqPending_ || irqPending16_;
  pending = true;
  if (!lineHigh) pic_.Raise(settings_.irq);
}

void SoundBlaster::CheckRate() {
  const bool sixteen = settings_.dspVersion >= 0x0400;
  const uint64_t max = sixteen      ? kHighSpeedMaxRate * (Stereo() ? 2 : 1)
                       : highSpeed_ ? kHighSpeedMaxRate
                                    : kNormalMaxRate;
  if (byteRate_.num <= max * byteRate_.den) return;
  Note(notes, NoteKind::kDspRateTooHigh, [&] {
    return std::to_string(byteRate_.num / byteRate_.den) + " bytes a second where DSP " +
           std::to_string(settings_.dspVersion >> 8) + "." + std::to_string(settings_.dspVersion & 0xFF) +
           (highSpeed_ ? " in high-speed mode" : "") + " plays at most " + std::to_string(max);
  });
}

void SoundBlaster::WriteDsp(uint8_t v) {
  if (highSpeed_) {
    Note(notes, NoteKind::kDspCommandInHighSpeed, [&] { return "byte " + std::to_string(v) + " ignored"; });
    return;
  }
  if (!haveCommand_) {
    command_ = v;
    haveCommand_ = true;
    paramCount_ = 0;
  } else {
    params_[paramCount_++] = v;
  }
  if (paramCount_ == ParameterCount(command_)) {
    haveCommand_ = false;
    RunCommand();
  }
}

void SoundBlaster::RunCommand() {
  const uint16_t version = settings_.dspVersion;
  const auto length = static_cast<uint32_t>(params_[0] | params_[1] << 8) + 1;
  switch (command_) {
    case 0x10:  // direct output of one sample
      mono_ = left_ = right_ = params_[0];
      break;
    case 0x14: StartTransfer(length, false, false); break;
    case 0x1C:
      if (version >= 0x0200) StartTransfer(blockSize_ + 1u, true, false);
      break;
    case 0x40: SetByteRate({1000000, 256u - params_[0]}); break;
    case 0x41:
    case 0x42: sixteenRate_ = static_cast<uint16_t>(params_[0] << 8 | params_[1]); break;
    case 0x48:
      if (version >= 0x0200) blockSize_ = static_cast<uint16_t>(params_[0] | params_[1] << 8);
      break;
    case 0x90:
    case 0x91:
      if (version >= 0x0201) {
        highSpeed_ = true;
        StartTransfer(blockSize_ + 1u, command_ == 0x90, false);
      }
      break;
    case 0xD0: transfer_.paused = true; break;
    case 0xD4: transfer_.paused = false; break;
    case 0xD1:
      if (version < 0x0400) speaker_ = true;
      break;
    case 0xD3:
      if (version < 0x0400) speaker_ = false;
      break;
    case 0xD8: output_.push_back(speaker_ ? 0xFF : 0x00); break;
    case 0xDA: transfer_.exitAfterBlock = true; break;
    case 0xE0: output_.push_back(static_cast<uint8_t>(~params_[0])); break;
    case 0xE1:
      output_.push_back(static_cast<uint8_t>(version >> 8));
      output_.push_back(static_cast<uint8_t>(version));
      break;
    case 0xF2: RaiseInterrupt(irqPending_); break;
    case 0xF3:  // the 16-bit card's 16-bit interrupt
      if (version >= 0x0400) RaiseInterrupt(irqPending16_);
      break;
    default:
      if ((command_ & 0xF8) == 0xC0 && version >= 0x0400) {
        // The 16-bit card's 8-bit output: bit 2 auto-initialise; mode bit 5 stereo, bit 4
        // signed samples.
        const bool stereo = (params_[0] & 0x20) != 0;
        const bool changed = stereo != sixteenStereo_;
        sixteenStereo_ = stereo;
        SetByteRate({static_cast<uint64_t>(sixteenRate_) * (stereo ? 2 : 1), 1});
        if (changed && clockRunning_) BeginRun();
        StartTransfer(static_cast<uint32_t>(params_[1] | params_[2] << 8) + 1, (command_ & 0x04) != 0, stereo,
                      (params_[0] & 0x10) != 0);
      }
      break;
  }
}

void SoundBlaster::SetByteRate(SoundRate rate) {
  if (rate.num == 0) return;
  if (clockRunning_ && rate == byteRate_) return;
  byteRate_ = rate;
  clockRunning_ = true;
  BeginRun();
}

void SoundBlaster::BeginRun() {
  origin_ = clock_.Now();
  slotsDone_ = 0;
  const bool stereo = Stereo();
  stream.Begin(origin_, {byteRate_.num, byteRate_.den * (stereo ? 2 : 1)}, stereo ? 2 : 1);
}

void SoundBlaster::StartTransfer(uint32_t length, bool autoInit, bool leftFirst, bool signedSamples) {
  if (!clockRunning_) SetByteRate({1000000, 256});  // no rate set yet: the DSP's slowest
  transfer_.active = true;
  transfer_.autoInit = autoInit;
  transfer_.paused = false;
  transfer_.exitAfterBlock = false;
  transfer_.length = length;
  transfer_.remaining = length;
  if (leftFirst) nextIsLeft_ = true;
  signedSamples_ = signedSamples;
  CheckRate();
}

uint64_t SoundBlaster::SlotTime(uint64_t slot) const {
  const Wide clocks = static_cast<Wide>(slot) * kPitHz * byteRate_.den;
  return origin_ + static_cast<uint64_t>((clocks + byteRate_.num - 1) / byteRate_.num);
}

uint64_t SoundBlaster::SlotsBy(uint64_t t) const {
  if (t <= origin_) return 0;
  return static_cast<uint64_t>(static_cast<Wide>(t - origin_) * byteRate_.num /
                               (static_cast<Wide>(kPitHz) * byteRate_.den));
}

uint64_t SoundBlaster::NextDue() const {
  if (!clockRunning_ || !transfer_.active || transfer_.paused) return kNever;
  // Waiting for its DMA channel, the DSP tries again at every tick of its clock.
  if (dma_.Masked(settings_.dma)) return SlotTime(slotsDone_ + 1);
  return SlotTime(slotsDone_ + transfer_.remaining);
}

void SoundBlaster::RunUntil(uint64_t now) { RenderUpTo(now); }

void SoundBlaster::RenderUpTo(uint64_t now) {
  if (!clockRunning_) return;
  const uint64_t due = SlotsBy(now);
  if (due > slotsDone_) PlaySlots(due - slotsDone_);
}

void SoundBlaster::PlayByte(uint8_t b) {
  if (signedSamples_) b ^= 0x80;
  if (Stereo()) {
    (nextIsLeft_ ? left_ : right_) = b;
    nextIsLeft_ = !nextIsLeft_;
  } else {
    mono_ = b;
  }
}

void SoundBlaster::PlaySlots(uint64_t count) {
  uint8_t buffer[4096];
  const bool stereo = Stereo();
  while (count > 0) {
    uint64_t got = 0;
    if (transfer_.active && !transfer_.paused) {
      const auto want = static_cast<size_t>(std::min<uint64_t>({count, transfer_.remaining, sizeof buffer}));
      got = dma_.Read(settings_.dma, buffer, want);
      if (recordFetched) fetched.insert(fetched.end(), buffer, buffer + got);
    }
    // A slot without a byte (no transfer, or the DMA channel masked) holds the output.
    const uint64_t slots = got > 0 ? got : (transfer_.active && !transfer_.paused ? 1 : count);
    // The block's samples go into the stream together, a buffer's worth at a time.
    int16_t out[sizeof buffer];
    size_t values = 0;
    const auto level = [this](uint8_t b) { return speaker_ ? SoundStream::FromUnsigned8(b) : int16_t{0}; };
    if (!stereo && got > 0) {
      // Mono: a sample for each byte of the block, as PlayByte would leave it.
      const uint8_t flip = signedSamples_ ? 0x80 : 0;
      for (uint64_t i = 0; i < got; ++i) out[i] = level(static_cast<uint8_t>(buffer[i] ^ flip));
      mono_ = static_cast<uint8_t>(buffer[got - 1] ^ flip);
      slotsDone_ += got;
      stream.PushFrames(out, static_cast<size_t>(got));
    }
    uint64_t first = stereo || got == 0 ? 0 : slots;
    if (stereo && got >= 2 && (slotsDone_ & 1) == 0) {
      // Stereo from an even slot: each pair of bytes is one frame, its left byte first or
      // second as the last reset left the order.
      const uint8_t flip = signedSamples_ ? 0x80 : 0;
      const uint64_t pairs = got / 2;
      const uint64_t l = nextIsLeft_ ? 0 : 1;
      for (uint64_t i = 0; i < 2 * pairs; i += 2) {
        out[i] = level(static_cast<uint8_t>(buffer[i + l] ^ flip));
        out[i + 1] = level(static_cast<uint8_t>(buffer[i + (l ^ 1)] ^ flip));
      }
      left_ = static_cast<uint8_t>(buffer[2 * pairs - 2 + l] ^ flip);
      right_ = static_cast<uint8_t>(buffer[2 * pairs - 1 - l] ^ flip);
      slotsDone_ += 2 * pairs;
      stream.PushFrames(out, static_cast<size_t>(pairs));
      first = 2 * pairs;
    }
    for (uint64_t i = first; i < slots; ++i) {
      if (i < got) PlayByte(buffer[i]);
      const uint64_t slot = slotsDone_++;
      if (!stereo) {
        out[values++] = level(mono_);
      } else if (slot & 1) {
        out[values++] = level(left_);
        out[values++] = level(right_);
      }
      if (values + 2 > std::size(out)) {
        stream.PushFrames(out, stereo ? values / 2 : values);
        values = 0;
      }
    }
    if (values > 0) stream.PushFrames(out, stereo ? values / 2 : values);
    count -= slots;
    if (got > 0) {
      transfer_.remaining -= static_cast<uint32_t>(got);
      if (transfer_.remaining == 0) {
        RaiseInterrupt(irqPending_);
        if (transfer_.autoInit && !transfer_.exitAfterBlock) {
          transfer_.remaining = transfer_.length;
        } else {
          transfer_.active = false;
          highSpeed_ = false;  // a single high-speed block ends the mode with it
        }
      }
    }
  }
}

}  // namespace pc
