#include "Effects.h"

#include "Module.h"
#include "Sequencer.h"
#include "Song.h"

namespace music::inline MUSIC_BUILD {

namespace {

constexpr uint8_t kMaxVolume = kOlderVariant ? 64 : 63;
// The older build's vibrato and tremolo are twice as deep, and its vibrato is not held
// to the period limits.
constexpr int kWaveShift = kOlderVariant ? 6 : 7;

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

// The memory of the slides that the older build has none for (effects 1, 2 and A): there
// a parameter of 0 slides by 0.
uint8_t ViaSlideMemory(uint8_t parameter, uint8_t& memory) {
  if constexpr (kOlderVariant) return parameter;
  return ViaMemory(parameter, memory);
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
  const int delta = (VibratoSine[i] * c.depth) >> kWaveShift;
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
void ToneDownVolumeUpTick(Channel& c) {
  ToneDownStep(c);
  SlideVolumeUp(c);
}
void ToneDownVolumeDownTick(Channel& c) {
  ToneDownStep(c);
  SlideVolumeDown(c);
}
void ToneUpVolumeUpTick(Channel& c) {
  ToneUpStep(c);
  SlideVolumeUp(c);
}
void ToneUpVolumeDownTick(Channel& c) {
  ToneUpStep(c);
  SlideVolumeDown(c);
}

void VibratoTick(Channel& c) {
  const int period = c.notePeriod + WaveDelta(c);
  c.period = kOlderVariant ? static_cast<uint16_t>(period) : LimitPeriod(period);
  c.phase = static_cast<int8_t>(static_cast<uint8_t>(c.phase) + c.speed);
}

void VibratoVolumeUpTick(Channel& c) {
  VibratoTick(c);
  SlideVolumeUp(c);
}
void VibratoVolumeDownTick(Channel& c) {
  VibratoTick(c);
  SlideVolumeDown(c);
}

void TremoloTick(Channel& c) {
  const int delta = WaveDelta(c);
  c.flags |= kFlagVolumeChanged;
  c.phase = static_cast<int8_t>(static_cast<uint8_t>(c.phase) + c.speed);
  const int volume = (c.work & 0xFF) + delta;
  c.volume = static_cast<uint8_t>(volume < 0 ? 0 : volume > kMaxVolume ? kMaxVolume : volume);
}

// After the first restart the count starts again from the parameter: the older build
// leaves the whole parameter byte there (E9y), the full build y.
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
  c.work = ViaSlideMemory(c.parameter, c.portamentoMemory);
  c.handler = PortamentoUpTick;
}

void PortamentoDown(Channel& c) {
  c.work = ViaSlideMemory(c.parameter, c.portamentoMemory);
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
  // The older vibrato starts its wave afresh with every new parameter.
  if (kOlderVariant && c.parameter != 0) c.phase = 0;
  c.handler = VibratoTick;
}

void TonePortamentoVolumeSlide(Channel& c) {
  c.period = c.rowPeriod;
  c.work = c.portamentoMemory;
  const bool up = ChooseVolumeSlide(c, c.parameter);
  if (c.period >= c.notePeriod) c.handler = up ? ToneDownVolumeUpTick : ToneDownVolumeDownTick;
  else c.handler = up ? ToneUpVolumeUpTick : ToneUpVolumeDownTick;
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

// The full build restarts the wave at every tremolo row that does not go on from one
// before; the older build at every new parameter.
void Tremolo(Channel& c) {
  const bool fresh = c.parameter != 0;
  TremoloGoesOn(c);
  if (!kOlderVariant) {
    c.phase = static_cast<int8_t>(c.speed);
  } else if (fresh) {
    c.phase = 0;
  }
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
  const uint8_t p = ViaSlideMemory(c.parameter, c.volumeSlideMemory);
  c.handler = ChooseVolumeSlide(c, p) ? SlideVolumeUp : SlideVolumeDown;
}

// The next row is row 0 of the named position: the older build sets the position before
// it and lets the pattern change advance to it.
void PositionJump(Channel& c) {
#if MUSIC_OLDER_VARIANT
  sequencer.position = static_cast<uint16_t>(c.parameter - 1);
  sequencer.rowCursor = PatternCells();
#else
  StorePosition({c.parameter, 64});
#endif
  Idle(c);
}

void SetVolume(Channel& c) {
  c.volume = c.parameter > kMaxVolume ? kMaxVolume : c.parameter;
  c.flags |= kFlagVolumeChanged;
  Idle(c);
}

#if MUSIC_OLDER_VARIANT
// The older row cursor counts cells: a whole pattern on means the next position first.
void SetRowCursor(uint16_t cursor) { sequencer.rowCursor = cursor; }
uint16_t BreakCursor(uint8_t row) { return static_cast<uint16_t>(PatternCells() + row * song.channelCount); }
// The row the loop starts from is a four-channel row back from the next one: the current
// row in four-channel songs only.
uint16_t LoopStartCursor() { return static_cast<uint16_t>(sequencer.rowCursor - 4); }
#else
uint16_t RowCursor() { return LoadPosition().rowCursor; }
void SetRowCursor(uint16_t cursor) {
  SongPosition p = LoadPosition();
  p.rowCursor = cursor;
  StorePosition(p);
}
uint16_t BreakCursor(uint8_t row) { return static_cast<uint16_t>(64 + row); }
uint16_t LoopStartCursor() { return static_cast<uint16_t>(RowCursor() - 1); }
#endif

void PatternBreak(Channel& c) {
  SetRowCursor(BreakCursor(c.parameter & 63));
  Idle(c);
}

void PatternLoop(Channel& c, uint8_t y) {
  if (y == 0) {
    c.loopStart = LoopStartCursor();
    return;
  }
  bool jump = true;
  if (c.loopCount == 0) c.loopCount = y;
  else jump = --c.loopCount != 0;
  if (jump) SetRowCursor(c.loopStart);
  c.loopStart = 0;
}

void Extended(Channel& c) {
  const uint8_t y = Lo(c.parameter);
  switch (Hi(c.parameter)) {
    case 1: c.period = static_cast<uint16_t>(c.period - y < kLowestPeriod ? kLowestPeriod : c.period - y); break;
    case 2: c.period = static_cast<uint16_t>(c.period + y > kHighestPeriod ? kHighestPeriod : c.period + y); break;
    case 6: PatternLoop(c, y); break;
    case 8:
#if !MUSIC_OLDER_VARIANT
      if (SyncCallback callback = syncCallbacks[y].load(std::memory_order_relaxed)) callback();
#endif
      break;
    case 9:
      c.speed = y;
      if (!kOlderVariant) c.parameter = y;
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
    case 14: sequencer.patternDelay = y; break;
    default:  // filter, glissando, waveforms, finetune, invert loop: not supported
      break;
  }
  Idle(c);
}

#if MUSIC_OLDER_VARIANT
// Effect F of the older build: a speed below 32, else a tempo that speeds the rows up over
// ticks of a fixed length (125 takes 320/256 of a tick off each tick).
void SetSpeed(Channel& c) {
  if (c.parameter < 32) {
    song.speed = c.parameter;
    sequencer.tickCounter = static_cast<int16_t>(c.parameter << 8 | (sequencer.tickCounter & 0xFF));
  } else {
    song.tempo = c.parameter;
    sequencer.tickDecrement = static_cast<uint16_t>(c.parameter * kTickWhole / 100);
  }
  Idle(c);
}
#else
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
#endif

}  // namespace

void IdleHandler(Channel&) {}

ChannelHandler EndRowEffect(Channel& c, uint8_t effect) {
  effect &= 31;
  const bool vibrato =
      c.handler == VibratoTick || c.handler == VibratoVolumeUpTick || c.handler == VibratoVolumeDownTick;
  // A vibrato, like an arpeggio, only colours its own rows: a row that does not go on with
  // it plays the note's own period.
  if (c.handler == ArpeggioTick || (vibrato && effect != 4 && effect != 6)) {
    c.period = c.notePeriod;
  } else if (c.handler == TremoloTick) {
    c.volume = static_cast<uint8_t>(c.work);
    c.flags |= kFlagVolumeChanged;
    if (!kOlderVariant && effect == 7) return TremoloGoesOn;
  }
  return EffectDispatch[effect];
}

// The older cells carry the module's effects 0..15 only: there is no effect 16.
const std::array<ChannelHandler, 32> EffectDispatch = {Arpeggio,
                                                       PortamentoUp,
                                                       PortamentoDown,
                                                       TonePortamento,
                                                       Vibrato,
                                                       TonePortamentoVolumeSlide,
                                                       VibratoVolumeSlide,
                                                       Tremolo,
                                                       Nothing,
                                                       SampleOffset,
                                                       VolumeSlide,
                                                       PositionJump,
#if MUSIC_OLDER_VARIANT
                                                       SetVolume,
                                                       PatternBreak,
                                                       Extended,
                                                       SetSpeed,
                                                       Nothing,
#else
                                                       SetVolume,
                                                       PatternBreak,
                                                       Extended,
                                                       SetSpeed,
                                                       SetTempo,
#endif
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing,
                                                       Nothing};

}  // namespace music::inline MUSIC_BUILD
