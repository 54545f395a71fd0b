#include "Ultrasound.h"

#include <algorithm>

#include "../Mixer.h"
#include "../PlayTime.h"
#include "../Player.h"
#include "../Sequencer.h"
#include "../Vectors.h"
#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {

UltrasoundState ultrasoundState;

namespace {

UltrasoundState& state = ultrasoundState;

// Ports relative to the card's base.
constexpr uint16_t kMixControl = 0x000;
constexpr uint16_t kVoiceSelect = 0x102;
constexpr uint16_t kRegisterSelect = 0x103;
constexpr uint16_t kDataLow = 0x104;
constexpr uint16_t kDataHigh = 0x105;
constexpr uint16_t kDram = 0x107;

constexpr uint8_t kRegControl = 0x00, kRegFrequency = 0x01, kRegStartHigh = 0x02, kRegEndHigh = 0x04,
                  kRegRampRate = 0x06, kRegRampStart = 0x07, kRegRampEnd = 0x08, kRegVolume = 0x09,
                  kRegPositionHigh = 0x0A, kRegPan = 0x0C, kRegRampControl = 0x0D, kRegActiveVoices = 0x0E;
constexpr uint8_t kRegDmaControl = 0x41, kRegDramLow = 0x43, kRegDramHigh = 0x44, kRegTimerControl = 0x45,
                  kRegSamplingControl = 0x49, kRegReset = 0x4C;
constexpr uint8_t kRead = 0x80;

constexpr uint8_t kVoiceStop = 0x03;  // stop, stopped
constexpr uint8_t kVoiceLoop = 0x08;  // running, looping, 8-bit, forwards
constexpr uint8_t kRampStopped = 0x02;
constexpr uint8_t kRampHalt = 0x03;  // stop, stopped
constexpr uint8_t kRampFastest = 0x3F;
constexpr uint8_t kRampUp = 0x00, kRampDown = 0x40;
#if !MUSIC_OLDER_VARIANT
constexpr uint8_t kPanLeft = 0x03, kPanRight = 0x0C;
constexpr int kMinVoices = 14;
#endif
constexpr uint8_t kResetHeld = 0x00, kResetRun = 0x01, kResetRunAndOutput = 0x03;
constexpr uint8_t kMixOutputOn = 0x01, kMixAllOff = 0x03;
constexpr uint8_t kActiveVoicesFlags = 0xC0;

constexpr int kHardwareVoices = 32;
constexpr uint32_t kBankBytes = 256 * 1024;
constexpr int kMaxBanks = 4;
constexpr int kDelayReads = 14;
constexpr int kSettleReads = 6;
// What each sample takes on the card besides its playable bytes: most of its loop tail,
// in the older build all of it.
constexpr uint32_t kUploadTail = kOlderVariant ? kLoopTail : kLoopTail - 32;
// The loop of a sample without one: the 32 zeros behind its data, which count into its
// playable length but sit at the start of its loop tail, not in front of it.
constexpr uint16_t kSilentLoop = 32;

// How many bytes of the upload the sample's block holds. A block holds its playable bytes
// and the loop tail, except that a sample without a loop (and the silence block) keeps its
// 32 silent bytes only once, so the older build's upload runs 32 bytes past such a block.
// That sample loops on silence, which its tail would only have repeated: the rest of its
// upload is zeros.
uint32_t BlockBytes(const SampleEntry& e) {
  const bool silentLoop =
      e.loopLength == kSilentLoop && e.length >= kSilentLoop &&
      std::all_of(e.block + e.length - kSilentLoop, e.block + e.length, [](uint8_t b) { return b == 0; });
  return e.length + static_cast<uint32_t>(kLoopTail) - (silentLoop ? kSilentLoop : 0u);
}

// The fade phase lasts about a millisecond; a tick lasts 2.5 / bpm seconds.
constexpr uint32_t kFadeClocks = 1193;
constexpr uint32_t kLongestCount = 65536;

constexpr uint16_t kTimerCommand = 0x43;
constexpr uint16_t kTimerChannel0 = 0x40;
constexpr uint8_t kChannel0Mode3 = 0x36;
constexpr uint8_t kTimerVector = 0x08;

uint16_t Port(uint16_t offset) { return static_cast<uint16_t>(state.base + offset); }

void Select(uint8_t reg) { pc::Out8(Port(kRegisterSelect), reg); }
void SelectVoice(int voice) { pc::Out8(Port(kVoiceSelect), static_cast<uint8_t>(voice)); }
void Write8(uint8_t reg, uint8_t value) {
  Select(reg);
  pc::Out8(Port(kDataHigh), value);
}
void Write16(uint8_t reg, uint16_t value) {
  Select(reg);
  pc::Out16(Port(kDataLow), value);
}
void WriteLowByte(uint8_t reg, uint8_t value) {
  Select(reg);
  pc::Out8(Port(kDataLow), value);
}
uint8_t Read8(uint8_t reg) {
  Select(reg);
  return pc::In8(Port(kDataHigh));
}
#if !MUSIC_OLDER_VARIANT
uint16_t Read16(uint8_t reg) {
  Select(reg);
  return pc::In16(Port(kDataLow));
}
#endif

void SetDramAddress(uint32_t address) {
  Write16(kRegDramLow, static_cast<uint16_t>(address));
  Write8(kRegDramHigh, static_cast<uint8_t>(address >> 16));
}
void Poke(uint32_t address, uint8_t value) {
  SetDramAddress(address);
  pc::Out8(Port(kDram), value);
}
uint8_t Peek(uint32_t address) {
  SetDramAddress(address);
  return pc::In8(Port(kDram));
}

// An address register pair: bits 19..7 in the high register, bits 6..0 at the top of the
// low one (the register after it), low part first.
void WriteAddress(uint8_t highReg, uint32_t address) {
  Write16(static_cast<uint8_t>(highReg + 1), static_cast<uint16_t>(address << 9));
  Write16(highReg, static_cast<uint16_t>(address >> 7));
}

// The chip needs a few bus cycles to take some writes; reads of a port pass them.
void Settle(uint16_t offset, int reads) {
  for (int i = 0; i < reads; ++i) (void)pc::In8(Port(offset));
}

// A count of channel 0 that starts at once. Written to the running channel without a
// control word, a count would take over only at the end of the current one, and the fade
// would come a whole second phase before its update instead of a millisecond.
void StartTimer(uint32_t count) {
  pc::Out8(kTimerCommand, kChannel0Mode3);
  pc::Out8(kTimerChannel0, static_cast<uint8_t>(count));
  pc::Out8(kTimerChannel0, static_cast<uint8_t>(count >> 8));
}

int Channels() { return std::min<int>(sequencer.channelCount, kChannels); }

uint32_t SampleAddress(uint8_t sampleNumber) {
  return sampleNumber >= 1 && sampleNumber <= kMaxSamples ? state.sampleAddresses[sampleNumber - 1]
                                                          : state.silenceAddress;
}

uint8_t* RecordAt(uint16_t ringOffset, int channel) {
  return outputRing.bytes + ringOffset + gus::kRecordBytes * channel;
}

template <typename T>
void Put(uint8_t* at, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
template <typename T>
T Get(const uint8_t* at) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | static_cast<T>(at[i]) << (8 * i));
  return v;
}

// A ramp of the selected voice from its current volume to `target`: the ramp brings the
// high byte, and the low byte is set beforehand and kept.
void RampTo(uint16_t target) {
  const uint8_t current = Read8(kRegVolume | kRead);
  const auto bound = static_cast<uint8_t>(target >> 8);
  const bool up = bound > current;
  Write8(kRegRampStart, up ? current : bound);
  Write8(kRegRampEnd, up ? bound : current);
  WriteLowByte(kRegVolume, static_cast<uint8_t>(target));
  Write8(kRegRampControl, up ? kRampUp : kRampDown);
}

// Fades the voices whose records ask for it, towards the volume table's bottom, about a
// millisecond before their update.
void ApplyFades(uint16_t r) {
  for (int v = Channels() - 1; v >= 0; --v) {
    SelectVoice(v);
    if (RecordAt(r, Channels() - 1 - v)[gus::kFlagsAt] & kFlagVolumeForced) RampTo(kGusVolumeTable[0]);
  }
}

// Applies the tick's records at `r` to the voices and hands the ring's room to the
// producer.
void ApplyRecords(uint16_t r) {
  for (int v = Channels() - 1; v >= 0; --v) {
    const GusVoiceRecord rec = ReadGusVoiceRecord(r, Channels() - 1 - v);
    SelectVoice(v);
    if (rec.flags & kFlagNewSample) {
      WriteAddress(kRegEndHigh, rec.loopEnd);
      WriteAddress(kRegStartHigh, rec.loopStart);
    }
    if (rec.flags & kFlagRestart) {
      Write8(kRegControl, kVoiceStop);
      Settle(kRegisterSelect, kSettleReads);
      Write8(kRegControl, kVoiceStop);
      WriteAddress(kRegPositionHigh, rec.startPosition);
      Write8(kRegControl, kVoiceLoop);
      Settle(kRegisterSelect, kSettleReads);
      Write8(kRegControl, kVoiceLoop);
    }
    if (rec.flags & kFlagVolumeChanged) RampTo(rec.targetVolume);
    Write16(kRegFrequency, rec.frequency);
  }
  outputRing.readPos.store(static_cast<uint16_t>((r + gus::kRecordBytes * Channels()) & kRingMask));
}

#if MUSIC_OLDER_VARIANT
// The older driver's tick is fixed at 125 BPM; its fade phase and its update phase are
// two handlers that put each other on the timer vector, and the controller ends the
// interrupts by itself (automatic end-of-interrupt) while it plays.
constexpr uint32_t kTickClocks = gus::kTickClocks;
constexpr uint32_t kSecondPhaseCount = kTickClocks - kFadeClocks;
constexpr uint32_t kTicksPerOldHandlerCall = 3;
// The output samples a tick lasts, by which a channel's position moves on.
constexpr uint32_t kTickSamples = 820;
constexpr uint8_t kVoices = 14;
constexpr uint16_t kRateValue = 2422;  // 44100 Hz, the frame rate of 14 voices
constexpr uint8_t kPanLow = 0x04, kPanHigh = 0x0B;

// Straight into the vector table, as a handler does: DOS is not there to be called.
void PutOnTimerVector(pc::Routine routine) {
  const pc::FarPointer address = pc::AddressOf(routine);
  uint8_t* entry = pc::Linear(0, static_cast<uint16_t>(4 * kTimerVector));
  entry[0] = static_cast<uint8_t>(address.offset);
  entry[1] = static_cast<uint8_t>(address.offset >> 8);
  entry[2] = static_cast<uint8_t>(address.segment);
  entry[3] = static_cast<uint8_t>(address.segment >> 8);
}

void UpdateHandler();

void FadeHandler() {
  StartTimer(kFadeClocks);
  PutOnTimerVector(UpdateHandler);
  interruptCount.fetch_add(1, std::memory_order_relaxed);
  ApplyFades(outputRing.readPos.load());
}

// The previous timer handler runs every third tick: about 16.7 times a second, where the
// BIOS counts 18.2. Records at writePos are ones the polls have not written yet.
void UpdateHandler() {
  StartTimer(kSecondPhaseCount);
  PutOnTimerVector(FadeHandler);
  interruptCount.fetch_add(1, std::memory_order_relaxed);
  const uint16_t r = outputRing.readPos.load();
  if (r == outputRing.writePos.load() && producerEnabled.load()) pc::CountOutputUnderrun();
  ApplyRecords(r);
  if (++state.ticks % kTicksPerOldHandlerCall == 0) {
    ++state.oldHandlerCalls;
    pc::CallAddress(state.oldVector, kTimerVector);
  }
}
#else
constexpr uint32_t kTickClocksTimesBpm = 2982950;
constexpr uint16_t kPrimaryCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

// The voice that plays channel c: the last channel on voice 0.
int VoiceOf(int channel) { return Channels() - 1 - channel; }

// The second phase from its start: the first of its parts, the rest to come.
void StartSecondPhase() {
  state.partsLeft = static_cast<uint8_t>(state.parts - 1);
  StartTimer(state.secondPhaseCount - state.partsLeft * state.partCount);
}

// The previous timer handler keeps its average rate of one call per 65536 clocks.
void OldHandlerSchedule() {
  state.oldHandlerCountdown -= 0x10000;
  if ((state.oldHandlerCountdown >> 16) != 0) return;
  state.oldHandlerCountdown += state.oldHandlerIncrement;
  pc::CallAddress(SavedOutputVector(), kTimerVector);
}

void FadePhase() {
  StartTimer(kFadeClocks);
  state.phaseB = true;
  ApplyFades(outputRing.readPos.load());
  OldHandlerSchedule();
}

void UpdatePhase() {
  StartSecondPhase();
  state.phaseB = false;
  ApplyRecords(outputRing.readPos.load());
  OutputTick();
}

// A later part of a second phase that one timer count cannot hold.
void WaitPart() {
  --state.partsLeft;
  StartTimer(state.partCount);
  OldHandlerSchedule();
}

// Ends the interrupt first, so that the producer that the update phase runs can itself
// be interrupted by the next fade.
void TimerHandler() {
  pc::Out8(kPrimaryCommand, kEndOfInterrupt);
  if (state.phaseB) {
    UpdatePhase();
  } else if (state.partsLeft > 0) {
    WaitPart();
  } else {
    FadePhase();
  }
}
#endif

// Resets the chip, finds its memory and puts every sample into it. No memory fails with
// 0x105 before anything else is touched, samples that do not fit with 0x106.
MusicResult UltrasoundInit() {
  state.base = ultrasoundDriver.port;
  ultrasoundDriver.port = Port(kRegisterSelect);
  Write8(kRegReset, kResetHeld);
  Settle(kDram, kDelayReads);
  Write8(kRegReset, kResetRun);
  Settle(kDram, kDelayReads);

  state.memorySize = 0;
  for (int bank = 0; bank < kMaxBanks; ++bank) {
    const uint32_t a = bank * kBankBytes;
    Poke(a, 0xAA);
    Poke(a + 1, 0x55);
    if (Peek(a) != 0xAA || Peek(a + 1) != 0x55) break;
    state.memorySize += kBankBytes;
  }
  if (state.memorySize == 0) return Fail(kErrNoUltrasoundMemory);

  ultrasoundDriver.irq = 0;
  Write8(kRegDmaControl, 0);
  Write8(kRegTimerControl, 0);
  Write8(kRegSamplingControl, 0);

#if MUSIC_OLDER_VARIANT
  state.voices = kVoices;
  rateValue = kRateValue;
#else
  state.voices = static_cast<uint8_t>(std::max(Channels(), kMinVoices));
  mixRate10 = static_cast<uint16_t>(61740 / state.voices);
#endif
  Write8(kRegActiveVoices, static_cast<uint8_t>((state.voices - 1) | kActiveVoicesFlags));
  outputRing.chunkBytes.store(static_cast<uint16_t>(gus::kRecordBytes * Channels()));

  // Every empty entry shares the song's one silence block, so they share one copy on the
  // card too: 128 copies of it would not fit into 256 KB on their own.
  uint32_t address = 0;
  bool silenceUploaded = false;
  for (int i = 0; i < kMaxSamples; ++i) {
    const SampleEntry& e = song.samples[i];
    const bool silence = e.block == song.silenceBlock;
    if (silence && silenceUploaded) {
      state.sampleAddresses[i] = state.silenceAddress;
      continue;
    }
    state.sampleAddresses[i] = address;
    if (silence) {
      state.silenceAddress = address;
      silenceUploaded = true;
    }
    if (e.length == 0 || e.block == nullptr) continue;
    const uint32_t bytes = e.length + kUploadTail;
    // Past the end of the memory nothing is kept; the rest need not be written.
    if (address + bytes > state.memorySize) return Fail(kErrUltrasoundFull);
    const uint32_t held = BlockBytes(e);
    for (uint32_t k = 0; k < bytes; ++k) Poke(address + k, k < held ? e.block[k] : 0);
    address += bytes;
  }
  if (!silenceUploaded) state.silenceAddress = 0;
  return Ok();
}

// The voices silent and panned, the chip's output on.
void StartVoices() {
  for (int v = kHardwareVoices - 1; v >= 0; --v) {
    SelectVoice(v);
    Write8(kRegControl, kVoiceLoop);
#if MUSIC_OLDER_VARIANT
    Write8(kRegPan, ((v + 1) & 2) != 0 ? kPanHigh : kPanLow);
#else
    Write8(kRegPan, (v & 1) != 0 ? kPanLeft : kPanRight);
#endif
    Write8(kRegRampControl, kRampStopped);
    Write8(kRegRampRate, kRampFastest);
    Write16(kRegVolume, 0);
  }
  Write8(kRegReset, kResetRunAndOutput);
  pc::Out8(Port(kMixControl), kMixOutputOn);
}

void StopVoices() {
  Write8(kRegReset, kResetRun);
  pc::Out8(Port(kMixControl), kMixAllOff);
  for (int v = kHardwareVoices - 1; v >= 0; --v) {
    SelectVoice(v);
    Write8(kRegControl, kVoiceStop);
    Write8(kRegRampControl, kRampHalt);
  }
}

#if MUSIC_OLDER_VARIANT
// The timer at the rate of the second phase, so that the first interrupt fades.
void UltrasoundStart() {
  StartVoices();
  pc::DisableInterrupts();
  state.oldVector = GetVector(kTimerVector);
  InstallVector(kTimerVector, FadeHandler);
  SetPrimaryAutoEoi(true);
  state.ticks = 0;
  state.oldHandlerCalls = 0;
  StartTimer(kSecondPhaseCount);
  pc::EnableInterrupts();
}

void UltrasoundStop() {
  StopVoices();
  StartTimer(kLongestCount);
  SetPrimaryAutoEoi(false);
  SetVector(kTimerVector, state.oldVector);
  AddPlayTimeToClock(state.ticks, static_cast<uint16_t>(kTickClocks), state.oldHandlerCalls);
}
#else
// Silent voices, panned left and right in turn, the output on and the timer at the rate
// of the second phase, so that the first interrupt fades.
void UltrasoundStart() {
  StartVoices();
  // A second tick ahead of the card. The update phase takes a whole tick at once, so with
  // only the primed one ahead it would reach writePos, leave the producer no lead to
  // render at, and go once round the ring over records nobody wrote.
  FillRing();
  state.phaseB = false;
  pc::DisableInterrupts();
  InstallVector(kTimerVector, TimerHandler);
  StartSecondPhase();
  state.oldHandlerCountdown = state.oldHandlerIncrement;
  pc::EnableInterrupts();
}

void UltrasoundStop() {
  StopVoices();
  StartTimer(kLongestCount);
}
#endif

#if MUSIC_OLDER_VARIANT
// The older driver follows where the card plays: the channel's position moves on by a
// tick of output samples at its step, and back into the loop past the sample's end.
void MovePosition(Channel& ch) {
  const uint64_t step = stepTable[std::min<uint16_t>(ch.period, kStepPeriods - 1)];
  uint64_t at = (static_cast<uint64_t>(ch.position) << 16 | ch.fraction) + step * kTickSamples * 64;
  const uint64_t end = static_cast<uint64_t>(ch.length) << 16 | 0xFFFF;
  const uint64_t loop = static_cast<uint64_t>(ch.loopLength) << 16;
  if (at > end) at = loop != 0 && loop <= end ? at - (at - end + loop - 1) / loop * loop : end;
  ch.position = static_cast<uint16_t>(at >> 16);
  ch.fraction = static_cast<uint16_t>(at);
}
#endif

// One record per channel instead of mixed sound; the card plays the samples, so the
// full build leaves the channels' positions where they are.
void RenderTickUltrasound() {
  const uint16_t w = outputRing.writePos.load();
  const uint8_t master = masterVolume.load(std::memory_order_relaxed);
  for (int c = 0; c < Channels(); ++c) {
    Channel& ch = channels[c];
    RunChannelHandler(ch);
    uint8_t* rec = RecordAt(w, c);
    const uint8_t flags = ch.flags;
    ch.flags = 0;
#if MUSIC_OLDER_VARIANT
    const uint8_t row = std::min<uint8_t>(VolumeRow(ch.volume, master), kGusVolumeRows - 1);
#else
    const uint8_t row = std::min<uint8_t>(VolumeRow(ch.volume, ch.enableMask.load(std::memory_order_relaxed), master),
                                          kGusVolumeRows - 1);
#endif
    rec[gus::kFlagsAt] = flags;
    Put<uint16_t>(rec + gus::kFrequencyAt, stepTable[std::min<uint16_t>(ch.period, kStepPeriods - 1)]);
    Put<uint16_t>(rec + gus::kTargetAt, kGusVolumeTable[row]);
    // The full sample number names the entry whose length and loop the channel holds.
    const uint32_t address = SampleAddress(ch.sampleNumber);
    if (flags & kFlagNewSample) {
      const uint32_t loopEnd = address + ch.length;
      Put<uint32_t>(rec + gus::kLoopEndAt, loopEnd);
      Put<uint32_t>(rec + gus::kLoopStartAt, loopEnd - ch.loopLength);
    }
    if (flags & kFlagRestart) Put<uint32_t>(rec + gus::kStartAt, address + ch.position);
#if MUSIC_OLDER_VARIANT
    MovePosition(ch);
#endif
  }
  outputRing.writePos.store(static_cast<uint16_t>((w + gus::kRecordBytes * Channels()) & kRingMask));
}

#if !MUSIC_OLDER_VARIANT
// A tick that one timer count cannot hold gets its second phase cut into parts, and the
// previous handler's schedule counts one point for the fade and one for each later part,
// so that its increment stays at least one call per point.
void UltrasoundSetTempo(uint8_t bpm) {
  if (bpm == 0) return;
  state.tickCount = UltrasoundTickClocks(bpm);
  state.secondPhaseCount = state.tickCount - kFadeClocks;
  state.parts = static_cast<uint8_t>((state.tickCount + kLongestCount - 1) / kLongestCount);
  state.partCount = state.secondPhaseCount / state.parts;
  state.oldHandlerIncrement = state.parts * 2 * (0x80000000u / state.tickCount);
  state.oldHandlerCountdown = state.oldHandlerIncrement;
}

// The card memory byte under the channel's voice, as the mixers give the ring's.
uint16_t UltrasoundChannelLevel(uint8_t channel) {
  pc::InterruptsOff off;
  SelectVoice(VoiceOf(channel) & (kHardwareVoices - 1));
  const uint16_t high = Read16(kRegPositionHigh | kRead);
  const uint16_t low = Read16(static_cast<uint8_t>((kRegPositionHigh + 1) | kRead));
  const uint32_t address = static_cast<uint32_t>(high & 0x1FFF) << 7 | low >> 9;
  return static_cast<uint16_t>(Peek(address) * channels[channel & (kChannels - 1)].volume / 64);
}
#endif

}  // namespace

#if !MUSIC_OLDER_VARIANT
uint32_t UltrasoundTickClocks(uint8_t bpm) { return kTickClocksTimesBpm / std::max<uint8_t>(bpm, 1); }
#endif

GusVoiceRecord ReadGusVoiceRecord(uint16_t ringOffset, int channel) {
  const uint8_t* rec = RecordAt(ringOffset, channel);
  return {rec[gus::kFlagsAt],
          Get<uint16_t>(rec + gus::kFrequencyAt),
          Get<uint16_t>(rec + gus::kTargetAt),
          Get<uint32_t>(rec + gus::kLoopStartAt),
          Get<uint32_t>(rec + gus::kLoopEndAt),
          Get<uint32_t>(rec + gus::kStartAt)};
}

#if MUSIC_OLDER_VARIANT
DriverTable ultrasoundDriver = {MakeTemplate(DeviceTemplate(kDeviceUltrasound)),
                                UltrasoundInit,
                                UltrasoundStart,
                                FadeHandler,
                                UltrasoundStop,
                                RenderTickUltrasound,
                                0,
                                0,
                                0};
#else
DriverTable ultrasoundDriver = {kDeviceUltrasound,
                                MakeTemplate(DeviceTemplate(kDeviceUltrasound)),
                                UltrasoundInit,
                                UltrasoundStart,
                                UltrasoundStop,
                                RenderTickUltrasound,
                                UltrasoundSetTempo,
                                UltrasoundChannelLevel,
                                0,
                                0,
                                0};

MusicResult RegisterUltrasound() { return RegisterDriver(ultrasoundDriver); }
#endif

}  // namespace music::inline MUSIC_BUILD
