#include "Render.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "Frames.h"
#include "PassTracker.h"
#include "host/SoundMix.h"
#include "music/Channel.h"
#include "music/Detect.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Sequencer.h"
#include "music/Setup.h"
#include "music/Song.h"
#include "music/drivers/Ultrasound.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

namespace modplay {
namespace {

using music::MusicResult;

__extension__ typedef unsigned __int128 u128;

// Far more ticks than any song can take before a position and row come round again.
constexpr uint64_t kMaxTicks = 64ull * 1024 * 1024;

// The position and row the next row read plays, with a position behind the end as 0.
int NextPair() {
  const uint16_t value = music::GetSongPosition();
  int position = value >> 6;
  if (position >= music::song.endOfSong) position = 0;
  return position * music::kRowsPerPattern + (value & 63);
}

// The position and row that play now, for telling where the song is. While a pattern is
// held the next position stays where it was, so the song position names the position
// before the one whose pattern plays again.
void PlayingAt(int& position, int& row) {
  const music::SongPosition p = music::LoadPosition();
  const uint16_t at = music::GetSongPosition();
  if (music::patternHold.load() && p.rowCursor < 64 && p.nextPosition < music::song.endOfSong &&
      music::sequencer.currentPattern == music::song.orderList[p.nextPosition]) {
    position = p.nextPosition;
    row = p.rowCursor;
    return;
  }
  position = at >> 6;
  row = at & 63;
}

bool SamePosition(music::SongPosition a, music::SongPosition b) {
  return a.nextPosition == b.nextPosition && a.rowCursor == b.rowCursor;
}

PassTracker tracker;

std::string Printable(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i] != 0; ++i) s += static_cast<char>(p[i]);
  return s;
}

std::string Hex(uint16_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%X", code);
  return text;
}

std::string Named(music::SoundDevice device) {
  return "device " + std::to_string(device) + " (" + music::DeviceName(device) + ")";
}

// What went wrong when detection found no driver: the device asked for has none, or, when
// none was asked for, no driver's template fits the environment.
std::string DetectionError(music::SoundDevice asked, uint16_t code) {
  if (code == music::kErrTemplateMismatch) {
    return Named(asked) + " does not match the environment: no entry fits its template " +
           music::DeviceTemplate(asked) + " (error " + Hex(code) + ")";
  }
  if (asked == music::kDeviceDetect) {
    return "the environment names no sound device the player has a driver for (error " + Hex(code) + ")";
  }
  std::string drivers;
  for (int slot = 0; slot < music::kDriverSlots && !music::SlotEmpty(slot); ++slot) {
    drivers += (drivers.empty() ? "" : ", ") + Named(music::driverList[slot]->device);
  }
  return "no driver for " + Named(asked) + "; there are drivers for " + drivers + " (error " + Hex(code) + ")";
}

// Why the driver's Init refused. The Sound Blaster drivers have one reason.
std::string StartError(music::SoundDevice device, uint16_t port, uint16_t code) {
  const std::string why = code == music::kErrNoDsp
                              ? "no Sound Blaster DSP answers at port " + music::FormatHex(port, 3) +
                                    ", or it is older than the driver needs"
                              : "its driver refused to start";
  return Named(device) + " did not start: " + why + " (error " + Hex(code) + ")";
}

// How long a tick at each tempo plays on the card the song started on, in PIT clocks
// over `den`. The Ultrasound times its ticks on the timer; the outputs that take a ring
// byte per timer interrupt (the speaker, the DAC, the AdLib) play the tick's bytes at the
// timer's period, whatever rate their sound comes out at (the AdLib's chip runs at its
// own); a card fed by DMA plays the tick's samples at its own rate, which its time
// constant can move away from the mixing rate.
struct TickLength {
  music::SoundDevice device;
  uint64_t bytesPerSample;  // ring bytes per mixed sample on a timer output (the speaker's 2)
  uint32_t timerCount;
  pc::SoundRate cardRate;

  u128 Clocks(uint8_t bpm, u128& den) const {
    switch (device) {
      case music::kDeviceUltrasound: den = 1; return music::UltrasoundTickClocks(bpm);
      case music::kDeviceSpeaker:
      case music::kDeviceDac:
      case music::kDeviceAdlib: den = 1; return u128(music::SamplesPerTick(bpm)) * bytesPerSample * timerCount;
      default: den = cardRate.num; return u128(music::SamplesPerTick(bpm)) * pc::kPitHz * cardRate.den;
    }
  }
};

TickLength TickLengthOf(music::SoundDevice device, const pc::SoundStream& card) {
  const pc::Machine& machine = pc::Current();
  const uint16_t chunk = music::outputRing.chunkBytes.load();
  const uint16_t samples = music::SamplesPerTick(std::max<uint8_t>(music::song.tempo, 1));
  return {device, samples != 0 ? std::max<uint64_t>(chunk / samples, 1) : 1, machine.timer.Count(0), card.Rate()};
}

// How many frames of the host's mix `ticks` last on the card.
uint64_t MixFramesOf(const TempoTicks& ticks, const TickLength& length) {
  // Tempos have different denominators only on a DMA card, where it is the card's one rate.
  u128 clocks = 0;
  u128 den = 1;
  for (int bpm = 1; bpm < 256; ++bpm) clocks += u128(ticks[bpm]) * length.Clocks(static_cast<uint8_t>(bpm), den);
  const u128 scaled = clocks * host::SoundMix::kRate;
  const u128 whole = den * pc::kPitHz;
  return static_cast<uint64_t>((2 * scaled + whole) / (2 * whole));
}

}  // namespace

bool LoadSong(const std::vector<uint8_t>& bytes, std::string& error) {
  const MusicResult r = music::LoadModule(bytes.data(), bytes.size());
  if (!r.failed) return true;
  error = music::ModuleMessage();
  if (error.empty()) error = "not a module the player can load (code " + std::to_string(r.code) + ")";
  return false;
}

ModuleInfo DescribeSong(const std::vector<uint8_t>& bytes) {
  const music::Song& s = music::song;
  ModuleInfo info{};
  info.title = s.title;
  if (s.sampleCount == 31 && bytes.size() >= 1084) {
    info.layout = Printable(bytes.data() + 1080, 4);
  } else {
    info.layout = "15 samples";
  }
  info.channels = s.channelCount;
  info.positions = s.songLength;
  info.patterns = s.patternCount;
  for (int i = 0; i < s.sampleCount; ++i) {
    const size_t header = 20 + 30 * static_cast<size_t>(i);
    if (header + 30 > bytes.size()) break;
    const uint8_t* h = bytes.data() + header;
    const music::SampleEntry& e = s.samples[i];
    SampleInfo sample{};
    sample.number = i + 1;
    sample.name = Printable(h, 22);
    sample.length = 2u * static_cast<uint32_t>(h[22] << 8 | h[23]);
    const uint32_t repeat = 2u * static_cast<uint32_t>(h[28] << 8 | h[29]);
    if (repeat > 2 && sample.length > 0) {
      sample.loopLength = e.loopLength;
      sample.loopStart = e.length - e.loopLength;
    }
    sample.volume = e.volume;
    info.samples.push_back(sample);
  }
  info.passSeconds = PassSeconds();
  return info;
}

bool CountPassTicks(int passes, TempoTicks& ticks, std::string& error, PairSeconds* firstPlayed) {
  music::Song& s = music::song;
  const uint8_t speed = s.speed;
  const uint8_t tempo = s.tempo;
  const music::TempoRoutine bound = music::setTempoRoutine.exchange(nullptr);
  music::ResetSong();

  ticks.fill(0);
  tracker.Reset();
  if (firstPlayed != nullptr) firstPlayed->assign(PassTracker::kPairs, -1.0);
  bool ok = true;
  int done = 0;
  uint64_t inPass = 0;
  double seconds = 0;
  for (;;) {
    const music::SongPosition before = music::LoadPosition();
    const int pair = NextPair();
    const uint64_t loops = LoopStateOf(music::channels, music::sequencer.channelCount);
    // The tick's length is fixed before its own effects can change the tempo.
    const uint8_t at = std::max<uint8_t>(s.tempo, 1);
    music::SequencerTick();
    if (!SamePosition(before, music::LoadPosition())) {
      if (tracker.RowRead(pair, loops)) {
        // This tick starts the next pass.
        if (++done == passes) break;
        tracker.Reset();
        tracker.RowRead(pair, loops);
        inPass = 0;
      }
      if (firstPlayed != nullptr && done == 0 && (*firstPlayed)[pair] < 0) (*firstPlayed)[pair] = seconds;
    }
    if (++inPass > kMaxTicks) {
      error = "the song does not come round within " + std::to_string(kMaxTicks) + " ticks";
      ok = false;
      break;
    }
    for (int c = 0; c < music::sequencer.channelCount; ++c) music::RunChannelHandler(music::channels[c]);
    ++ticks[at];
    seconds += 2.5 / at;
  }

  s.speed = speed;
  s.tempo = tempo;
  music::ResetSong();
  music::setTempoRoutine.store(bound);
  return ok;
}

double SecondsOf(const TempoTicks& ticks) {
  double seconds = 0;
  for (int bpm = 1; bpm < 256; ++bpm) seconds += static_cast<double>(ticks[bpm]) * 2.5 / bpm;
  return seconds;
}

double PassSeconds() {
  TempoTicks ticks;
  std::string error;
  // A song that never comes round is told as far as it was followed.
  (void)CountPassTicks(1, ticks, error);
  return SecondsOf(ticks);
}

bool Render(const RenderRequest& request, RenderSink& sink, std::string& error) {
  music::ResetPlayer();
  music::ClearDriverList();
  music::RegisterDrivers();

  music::SoundDevice device = request.device;
  uint16_t port = 0;
  uint8_t irq = 0;
  uint8_t dma = 0;
  const MusicResult found = music::DetectDevice(device, port, irq, dma);
  if (found.failed) {
    error = DetectionError(request.device, found.code);
    return false;
  }
  // Counted before the player starts, since counting starts the song afresh. One pass
  // is counted in any case, for where the song is in it.
  TempoTicks ticks{};
  if (request.loops > 0 && !CountPassTicks(request.loops, ticks, error)) return false;
  TempoTicks passTicks{};
  PairSeconds firstPlayed;
  std::string endless;
  const bool comesRound = CountPassTicks(1, passTicks, endless, &firstPlayed);
  const MusicResult started = music::StartPlayer(request.mixRate10, device, port, irq, dma);
  if (started.failed) {
    error = StartError(device, port, started.code);
    music::ResetPlayer();
    return false;
  }

  // The sound as heard begins where output starts.
  const uint64_t start = pc::Now();
  music::StartOutput();
  const pc::SoundStream* card = PlayingStream(start);
  if (card == nullptr) {
    music::StopOutput();
    music::ResetPlayer();
    error = NotPlayingError(Named(device));
    return false;
  }
  const uint64_t secondsFrames =
      request.seconds >= 0 ? static_cast<uint64_t>(request.seconds * host::SoundMix::kRate + 0.5) : UINT64_MAX;
  const TickLength length = TickLengthOf(device, *card);
  const uint64_t loopFrames = request.loops > 0 ? MixFramesOf(ticks, length) : UINT64_MAX;
  const uint64_t passFrames = comesRound ? MixFramesOf(passTicks, length) : 0;
  SongClock clock(std::move(firstPlayed), SecondsOf(passTicks), passFrames, NextPair);
  const PlayStart plan{device,
                       std::string(music::DeviceName(device)) + " at " + music::FormatHex(port, 3) + "h",
                       std::min(secondsFrames, loopFrames),
                       passFrames,
                       request.loops,
                       true};
  FrameHooks hooks;
  hooks.where = PlayingAt;
  hooks.held = [] { return music::patternHold.load(); };
  const bool ok = PlayFrames(start, plan, secondsFrames, loopFrames, clock, sink, hooks, error);
  music::StopOutput();
  music::ResetPlayer();
  return ok;
}

}  // namespace modplay
