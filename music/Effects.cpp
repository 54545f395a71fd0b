#include "Effects.h"

#include "Module.h"
#include "Sequencer.h"
#include "Song.h"

namespace music::inline MUSIC_BUILD {

namespace {

constexpr uint8_t kMaxVolume = kOlderVariant ? 64 : 63;

// PeriodTable, then 0, then 28s, so that an arpeggio from any entry stays in the table.
constexpr std::array<uint16_t, 112> MakeArpeggioTable() {
  std::array<uint16_t, 112> t{};
  for (int i = 0; i < 96; ++i) t[i] = PeriodTable[i];
  t[96] = 0;
  for (int i = 97; i < 112; ++i) t[i] = 28;
  return t;
}
constexpr std::array<uint16_t, 112> ArpeggioTable = MakeArpeggioTable();

uint8_t Hi(uint8_t p) { return static_cast<uint8_t>(p >> 4); }
uint8_t Lo(uint8_t p) { return p & 15; }

// A parameter of 0 repeats the last nonzero one.
uint8_t ViaMemory(uint8_t parameter, uint8_t& memory) {
  if (parameter == 0) return memory;
  memory = parameter;
  return parameter;
}

void Idle(Channel& c) { c.handler = IdleHandler; }

void SlideVolumeUp(Channel& c) {
  c.flags |= kFlagVolumeChanged;
  const int v = c.volume + c.parameter;
  c.volume = static_cast<uint8_t>(v > kMaxVolume ? kMaxVolume : v);
}

void SlideVolumeDown(Channel& c) {
  c.flags |= kFlagVolumeChanged;
  c.volume = static_cast<uint8_t>(c.volume > c.parameter ? c.volume - c.parameter : 0);
}

// Takes x as the amount when it is set, else y; returns whether the slide goes up.
bool ChooseVolumeSlide(Channel& c, uint8_t p) {
  if (Hi(p) != 0) {
    c.parameter = Hi(p);
    return true;
  }
  c.parameter = Lo(p);
  return false;
}

// Vibrato and tremolo share the waveform: half a sine, negated while the phase, read as
// signed, is 0 or below.
int WaveDelta(const Channel& c) {
  const int i = (static_cast<uint8_t>(c.phase) >> 2) & 31;
  const int delta = (VibratoSine[i] * c.depth) >> 7;
  return c.phase <= 0 ? -delta : delta;
}

uint16_t LimitPeriod(int period) {
  if (period < kLowestPeriod) return kLowestPeriod;
  if (period > kHighestPeriod) return kHighestPeriod;
  return static_cast<uint16_t>(period);
}

// --- tick handlers ---

// The note period stays put as the base; the row period, spent once the row handler has
// run, carries the third step.
void ArpeggioTick(Channel& c) {
  const uint16_t period = c.period;
  c.period = c.work;
  c.work = c.rowPeriod;
  c.rowPeriod = period;
}

void PortamentoUpTick(Channel& c) {
  const int period = c.period - c.work;
  if (period < kLowestPeriod) {
    c.period = kLowestPeriod;
    Idle(c);
    return;
  }
  c.period = static_cast<uint16_t>(period);
}

void PortamentoDownTick(Channel& c) {
  const int period = c.period + c.work;
  if (period > kHighestPeriod) {
    c.period = kHighestPeriod;
    Idle(c);
    return;
  }
  c.period = static_cast<uint16_t>(period);
}

// Tone portamento toward the note period; true once it has arrived.
bool ToneDownStep(Channel& c) {
  const int period = c.period - c.work;
  if (period < c.notePeriod) {
    c.period = c.notePeriod;
    Idle(c);
    return true;
  }
  c.period = static_cast<uint16_t>(period);
  return false;
}

bool ToneUpStep(Channel& c) {
  const int period = c.period + c.work;
  if (period > c.notePeriod) {
    c.period = c.notePeriod;
    Idle(c);
    return true;
  }
  c.period = static_cast<uint16_t>(period);
  return false;
}

void ToneDownTick(Channel& c) { ToneDownStep(c); }
void ToneUpTick(Channel& c) { ToneUpStep(c); }
void ToneDownVolumeUpTick(Channel& c) { ToneDownStep(c); SlideVolumeUp(c); }
void ToneDownVolumeDownTick(Channel& c) { ToneDownStep(c); SlideVolumeDown(c); }
void ToneUpVolumeUpTick(Channel& c) { ToneUpStep(c); SlideVolumeUp(c); }
void ToneUpVolumeDownTick(Channel& c) { ToneUpStep(c); SlideVolumeDown(c); }

void VibratoTick(Channel& c) {
  c.period = LimitPeriod(c.notePeriod + WaveDelta(c));
  c.phase = static_cast<int8_t>(static_cast<uint8_t>(c.phase) + c.speed);
}

void VibratoVolumeUpTick(Channel& c) { VibratoTick(c); SlideVolumeUp(c); }
void VibratoVolumeDownTick(Channel& c) { VibratoTick(c); SlideVolumeDown(c); }

void TremoloTick(Channel& c) {
  const int delta = WaveDelta(c);
  c.flags |= kFlagVolumeChanged;
  c.phase = static_cast<int8_t>(static_cast<uint8_t>(c.phase) + c.speed);
  const int volume = (c.work & 0xFF) + delta;
  c.volume = static_cast<uint8_t>(volume < 0 ? 0 : volume > kMaxVolume ? kMaxVolume : volume);
}

void RetriggerTick(Channel& c) {
  if (--c.speed != 0) return;
  c.position = 0;
  c.fraction = 0;
  c.flags |= kFlagRestart;
  c.speed = c.parameter;
}

void NoteCutTick(Channel& c) {
  if (--c.work != 0) return;
  c.flags |= kFlagVolumeForced;
  c.volume = 0;
  Idle(c);
}

void NoteDelayTick(Channel& c) {
  if (--c.work != 0) return;
  c.flags |= kFlagVolumeChanged;
  c.volume = c.depth;
  Idle(c);
}

// --- row handlers ---

void Arpeggio(Channel& c) {
  if (c.parameter == 0) return Idle(c);
  int n = 0;
  while (ArpeggioTable[n] > c.notePeriod) ++n;  // entry 96 is 0, so this ends
  // A note period between two entries (the shifted base periods, a stored period) keeps
  // its distance above entry n in every step, so y = 0 still sounds the base and no
  // step wraps below 0.
  const uint16_t d = static_cast<uint16_t>(c.notePeriod - ArpeggioTable[n]);
  // Every step is taken from the note itself, also on a row after a slide or another
  // arpeggio row, so that repeated rows do not climb.
  c.period = c.notePeriod;
  c.work = static_cast<uint16_t>(ArpeggioTable[n + Hi(c.parameter)] + d);
  c.rowPeriod = static_cast<uint16_t>(ArpeggioTable[n + Lo(c.parameter)] + d);
  c.handler = ArpeggioTick;
}

void PortamentoUp(Channel& c) {
  c.work = ViaMemory(c.parameter, c.portamentoMemory);
  c.handler = PortamentoUpTick;
}

void PortamentoDown(Channel& c) {
  c.work = ViaMemory(c.parameter, c.portamentoMemory);
  c.handler = PortamentoDownTick;
}

void TonePortamento(Channel& c) {
  c.period = c.rowPeriod;
  c.work = ViaMemory(c.parameter, c.portamentoMemory);
  c.handler = c.period >= c.notePeriod ? ToneDownTick : ToneUpTick;
}

void Vibrato(Channel& c) {
  const uint8_t p = ViaMemory(c.parameter, c.vibratoMemory);
  c.depth = Lo(p);
  c.speed = static_cast<uint8_t>(Hi(p) * 4);
  c.handler = VibratoTick;
}

void TonePortamentoVolumeSlide(Channel& c) {
  c.period = c.rowPeriod;
  c.work = c.portamentoMemory;
  const bool up = ChooseVolumeSlide(c, c.parameter);
  if (c.period >= c.notePeriod)
    c.handler = up ? ToneDownVolumeUpTick : ToneDownVolumeDownTick;
  else
    c.handler = up ? ToneUpVolumeUpTick : ToneUpVolumeDownTick;
}

void VibratoVolumeSlide(Channel& c) {
  const uint8_t p = c.vibratoMemory;
  c.depth = Lo(p);
  c.speed = static_cast<uint8_t>(Hi(p) * 4);
  c.handler = ChooseVolumeSlide(c, c.parameter) ? VibratoVolumeUpTick : VibratoVolumeDownTick;
}

// A tremolo row right after another one goes on with its phase, around the volume that
// the end of the last row gave back (or the one a sample number set since).
void TremoloGoesOn(Channel& c) {
  const uint8_t p = ViaMemory(c.parameter, c.tremoloMemory);
  c.depth = Lo(p);
  c.speed = static_cast<uint8_t>(Hi(p) * 4);
  c.work = c.volume;
  c.handler = TremoloTick;
}

void Tremolo(Channel& c) {
  TremoloGoesOn(c);
  c.phase = static_cast<int8_t>(c.speed);
}

void Nothing(Channel& c) { Idle(c); }

void SampleOffset(Channel& c) {
  const uint16_t offset = static_cast<uint16_t>(c.parameter << 8);
  c.position = offset < c.length ? offset : c.length;
  c.fraction = 0;
  c.flags |= kFlagRestart;
  Idle(c);
}

void VolumeSlide(Channel& c) {
  const uint8_t p = ViaMemory(c.parameter, c.volumeSlideMemory);
  c.handler = ChooseVolumeSlide(c, p) ? SlideVolumeUp : SlideVolumeDown;
}

void PositionJump(Channel& c) {
  StorePosition({c.parameter, 64});
  Idle(c);
}

void SetVolume(Channel& c) {
  c.volume = c.parameter > kMaxVolume ? kMaxVolume : c.parameter;
  c.flags |= kFlagVolumeChanged;
  Idle(c);
}

void PatternBreak(Channel& c) {
  SongPosition p = LoadPosition();
  p.rowCursor = static_cast<uint16_t>(64 + (c.parameter & 63));
  StorePosition(p);
  Idle(c);
}

void PatternLoop(Channel& c, uint8_t y) {
  SongPosition p = LoadPosition();
  if (y == 0) {
    c.loopStart = static_cast<uint8_t>(p.rowCursor - 1);
    return;
  }
  bool jump = true;
  if (c.loopCount == 0)
    c.loopCount = y;
  else
    jump = --c.loopCount != 0;
  if (jump) {
    p.rowCursor = c.loopStart;
    StorePosition(p);
  }
  c.loopStart = 0;
}

void Extended(Channel& c) {
  const uint8_t y = Lo(c.parameter);
  switch (Hi(c.parameter)) {
    case 1:
      c.period = static_cast<uint16_t>(c.period - y < kLowestPeriod ? kLowestPeriod : c.period - y);
      break;
    case 2:
      c.period = static_cast<uint16_t>(c.period + y > kHighestPeriod ? kHighestPeriod : c.period + y);
      break;
    case 6:
      PatternLoop(c, y);
      break;
    case 8:
      if (SyncCallback callback = syncCallbacks[y].load(std::memory_order_relaxed)) callback();
      break;
    case 9:
      c.speed = y;
      c.parameter = y;
      c.handler = RetriggerTick;
      return;
    case 10:
      c.volume = static_cast<uint8_t>(c.volume + y > kMaxVolume ? kMaxVolume : c.volume + y);
      c.flags |= kFlagVolumeChanged;
      break;
    case 11:
      c.volume = static_cast<uint8_t>(c.volume > y ? c.volume - y : 0);
      c.flags |= kFlagVolumeChanged;
      break;
    case 12:
      c.work = y;
      c.handler = NoteCutTick;
      return;
    case 13:
      c.work = y;
      c.depth = c.volume;
      c.volume = 0;
      c.flags |= kFlagVolumeForced;
      c.handler = NoteDelayTick;
      return;
    case 14:
      sequencer.patternDelay = y;
      break;
    default:  // filter, glissando, waveforms, finetune, invert loop: not supported
      break;
  }
  Idle(c);
}

void SetSpeed(Channel& c) {
  song.speed = c.parameter;
  sequencer.tickCounter = c.parameter;
  Idle(c);
}

void SetTempo(Channel& c) {
  song.tempo = c.parameter;
  if (TempoRoutine routine = setTempoRoutine.load(std::memory_order_relaxed)) routine(c.parameter);
  Idle(c);
}

}  // namespace

void IdleHandler(Channel&) {}

ChannelHandler EndRowEffect(Channel& c, uint8_t effect) {
  effect &= 31;
  if (c.handler == ArpeggioTick) {
    c.period = c.notePeriod;
  } else if (c.handler == TremoloTick) {
    c.volume = static_cast<uint8_t>(c.work);
    c.flags |= kFlagVolumeChanged;
    if (effect == 7) return TremoloGoesOn;
  }
  return EffectDispatch[effect];
}

const std::array<ChannelHandler, 32> EffectDispatch = {
    Arpeggio,     PortamentoUp, PortamentoDown, TonePortamento, Vibrato, TonePortamentoVolumeSlide,
    VibratoVolumeSlide, Tremolo, Nothing, SampleOffset, VolumeSlide, PositionJump,
    SetVolume,    PatternBreak, Extended, SetSpeed, SetTempo,
    Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing,
    Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing};

}  // namespace music::inline MUSIC_BUILD
