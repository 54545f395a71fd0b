#include "Player.h"

#include "Mixer.h"
#include "Vectors.h"
#include "drivers/NoSound.h"
#include "pc/Interrupts.h"
#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {
namespace {

// Output switching state: whether output runs, and the controller masks before
// StartOutput (primary low byte, secondary high byte).
bool playing = false;
uint16_t savedMasks = 0;

constexpr uint16_t kPrimaryMask = 0x21;

// The program's image starts right after its 256-byte PSP, 16 paragraphs on.
uint16_t ImageSegment() {
  pc::Regs r;
  r.ax = 0x6200;
  pc::Intr(0x21, r);
  return static_cast<uint16_t>(r.bx + 0x10);
}

void BindNoSound() {
  producerEnabled.store(false);
  currentDriver = &noSoundDriver;
#if !MUSIC_OLDER_VARIANT
  setTempoRoutine.store(noSoundDriver.SetTempo);
#endif
}

#if MUSIC_OLDER_VARIANT
// The older build opens its driver's line and line 7, and keeps lines 2 to 6 closed.
constexpr uint8_t kOlderClosedLines = 0x7C;
constexpr uint8_t kOlderOpenLine = 7;
#else
// The line's vector before StartOutput.
uint8_t savedLine = 0;
pc::FarPointer savedVector{};

constexpr uint16_t kPrimaryCommand = 0x20;
constexpr uint16_t kSecondaryCommand = 0xA0;
constexpr uint16_t kSecondaryMask = 0xA1;
constexpr uint8_t kSpecificEoi = 0x60;
constexpr uint8_t kCascadeLine = 2;

// Opens the line on its controller(s); for 8..15 the cascade line 2 of the primary too.
void OpenLine(uint8_t line, uint16_t masks) {
  uint8_t primaryLine = line;
  if (line >= 8) {
    const auto bit = static_cast<uint8_t>(1u << (line - 8));
    pc::Out8(kSecondaryCommand, static_cast<uint8_t>(kSpecificEoi + (line - 8)));
    pc::Out8(kSecondaryMask, static_cast<uint8_t>((masks >> 8) & ~bit));
    primaryLine = kCascadeLine;
  }
  const auto bit = static_cast<uint8_t>(1u << primaryLine);
  pc::Out8(kPrimaryCommand, static_cast<uint8_t>(kSpecificEoi + primaryLine));
  pc::Out8(kPrimaryMask, static_cast<uint8_t>((masks & 0xFF) & ~bit));
}
#endif

}  // namespace

#if MUSIC_OLDER_VARIANT
MusicResult StartPlayer(uint16_t rate100, SoundDevice device, uint16_t port, uint8_t irq) {
  if (!songLoaded) {
    BindNoSound();
    return Fail(lastLoadCode != 0 ? lastLoadCode : kErrNotAModule);
  }
  // The table has devices 0..4; any other number would index past it.
  if (device >= kOlderDevices) {
    BindNoSound();
    return Fail(kErrNoDriver);
  }
  DriverTable* table = driverTables[device];
  currentDriver = table;
  producerEnabled.store(true);
  table->port = port;
  table->irq = irq;
  rateValue = RateValueOf(rate100);
  sequencer.channelCount = song.channelCount;
  PlaceRing(ImageSegment(), 0);
  outputRing.chunkBytes.store(FixedChunkBytes(rateValue));
  outputRing.writePos.store(0);
  outputRing.readPos.store(kParkedReadPos);
  const MusicResult init = table->Init();
  if (init.failed) {
    BindNoSound();
    return init;
  }
  BuildStepTable();
  BuildVolumeTableSigned(song.channelCount);
  FillRing();
  outputRing.readPos.store(0);
  return Ok();
}

// The driver's Start puts its own vector in place (and the timer drivers reinitialise
// the primary controller), so the mask is written after it.
void StartOutput() {
  const uint8_t line = currentDriver->irq;
  savedMasks = pc::In8(kPrimaryMask);
  currentDriver->Start();
  auto mask = static_cast<uint8_t>((savedMasks | kOlderClosedLines) & ~(1u << kOlderOpenLine));
  if (line < 8) mask = static_cast<uint8_t>(mask & ~(1u << line));
  pc::Out8(kPrimaryMask, mask);
  playing = true;
}

void StopOutput() {
  producerEnabled.store(false);
  if (!playing) return;
  {
    pc::InterruptsOff off;
    currentDriver->Stop();
    pc::Out8(kPrimaryMask, static_cast<uint8_t>(savedMasks));
  }
  playing = false;
}
#else
MusicResult StartPlayer(uint16_t rate, SoundDevice device, uint16_t port, uint8_t irq, uint8_t dma) {
  if (!songLoaded) {
    BindNoSound();
    return Fail(lastLoadCode != 0 ? lastLoadCode : kErrNotAModule);
  }
  DriverTable* table = nullptr;
  for (DriverTable* slot : driverList) {
    if (slot->device == device) {
      table = slot;
      break;
    }
  }
  if (table == nullptr) {
    BindNoSound();
    return Fail(kErrNoDriver);
  }
  currentDriver = table;
  setTempoRoutine.store(table->SetTempo);
  producerEnabled.store(true);
  table->port = port;
  table->irq = irq;
  table->dma = dma;
  mixRate10 = rate != 0 ? rate : kDefaultMixRate10;
  sequencer.channelCount = song.channelCount;
  PlaceRing(ImageSegment(), 0, kRingBytes);
  outputRing.writePos.store(0);
  outputRing.readPos.store(kParkedReadPos);
  const MusicResult init = table->Init();
  if (init.failed) {
    BindNoSound();
    return init;
  }
  table->SetTempo(song.tempo);
  BuildStepTable();
  FillRing();
  outputRing.readPos.store(0);
  return Ok();
}

void StartOutput() {
  const uint8_t line = currentDriver->irq & 15;
  savedLine = line;
  const uint8_t vector = VectorOfLine(line);
  savedVector = GetVector(vector);
  const uint8_t secondary = pc::In8(kSecondaryMask);
  const uint8_t primary = pc::In8(kPrimaryMask);
  savedMasks = static_cast<uint16_t>(primary | secondary << 8);
  OpenLine(line, savedMasks);
  currentDriver->Start();
  // The driver's start may have touched the controllers; the line must stay open.
  OpenLine(line, savedMasks);
  playing = true;
}

void StopOutput() {
  producerEnabled.store(false);
  if (!playing) return;
  currentDriver->Stop();
  // The timer-driven drivers' Stop leaves interrupts disabled; they come back on here.
  pc::DisableInterrupts();
  SetVector(VectorOfLine(savedLine), savedVector);
  pc::Out8(kPrimaryMask, static_cast<uint8_t>(savedMasks & 0xFF));
  pc::Out8(kSecondaryMask, static_cast<uint8_t>(savedMasks >> 8));
  pc::EnableInterrupts();
  playing = false;
}

pc::FarPointer SavedOutputVector() { return savedVector; }
#endif

bool OutputPlaying() { return playing; }

#if MUSIC_OLDER_VARIANT
void PollPlayer() {
  if (producerEnabled.load() && RingHasRoom()) FillRing();
}
#else
void PollPlayerAfresh() {
  if (producerEnabled.load() && RingHasRoom()) FillRing();
  else pollFoundFull = RingPositions();
}
#endif

#if MUSIC_OLDER_VARIANT
void SetMasterVolume(uint8_t volume) {
  masterVolume.store(volume);
  for (int c = 0; c < sequencer.channelCount; ++c) channels[c].flags |= kFlagVolumeChanged;
}

void ResetPlayer() {
  BindNoSound();
  playing = false;
  savedMasks = 0;
  ResetMixer();
}
#else

MusicResult GetChannelLevel(uint8_t channel) {
  if (channel >= kChannels) return Fail(kErrChannelNumber);
  // Keeps the output interrupts' producer off the channel record while it is read.
  pc::InterruptsOff off;
  return {false, currentDriver->ChannelLevel(channel)};
}

MusicResult ToggleChannel(uint8_t channel) {
  if (channel >= kChannels) return Fail(kErrChannelNumber);
  channels[channel].enableMask.fetch_xor(0xFF);
  return Ok();
}

void SetMasterVolume(uint8_t volume) { masterVolume.store(static_cast<uint8_t>((volume & 63) * 4)); }

void TogglePatternHold() {
  bool was = patternHold.load();
  while (!patternHold.compare_exchange_weak(was, !was)) {}
}

uint16_t GetSongPosition() {
  const SongPosition p = LoadPosition();
  if (p.rowCursor >= 64) return static_cast<uint16_t>(p.nextPosition * 64 + (p.rowCursor - 64));
  return static_cast<uint16_t>((p.nextPosition - 1) * 64 + p.rowCursor);
}

void SetSongPosition(uint16_t value) {
  StorePosition({static_cast<uint16_t>(value >> 6), static_cast<uint16_t>(64 + (value & 63))});
}

uint32_t GetInterruptCount() { return interruptCount.load(); }

void SetSyncCallback(uint16_t index, SyncCallback routine) { syncCallbacks[index & 15].store(routine); }

void ResetPlayer() {
  BindNoSound();
  playing = false;
  savedLine = 0;
  savedVector = {};
  savedMasks = 0;
  patternHold.store(false);
  for (auto& callback : syncCallbacks) callback.store(nullptr);
  ResetMixer();
}
#endif

}  // namespace music::inline MUSIC_BUILD
