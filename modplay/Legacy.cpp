#include "Legacy.h"

#include <algorithm>
#include <cstdio>

#include "Frames.h"
#include "PassTracker.h"
#include "host/SoundMix.h"
#include "music/Channel.h"
#include "music/Detect.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Sequencer.h"
#include "music/Song.h"
#include "music/drivers/Ultrasound.h"
#include "pc/Machine.h"
#include "pc/Pc.h"

static_assert(music::kOlderVariant, "this side of modplay plays through the older build");

namespace modplay::legacy {
namespace {

using music::MusicResult;

__extension__ typedef unsigned __int128 u128;

// Far more ticks than any song can take before a position and row come round again.
constexpr uint64_t kMaxTicks = 64ull * 1024 * 1024;
// intro_b polls four times a frame.
constexpr int kPollsPerFrame = 4;

PassTracker tracker;

// The position and row the next row read plays. The older row cursor counts cells, and
// after a pattern loop in a song of more than four channels it can stand inside a row.
int NextPair() {
  const uint16_t cells = music::PatternCells();
  int position = music::sequencer.position;
  int cursor = music::sequencer.rowCursor;
  if (cursor >= cells) {
    ++position;
    cursor -= cells;
  }
  if (position >= music::song.endOfSong) position = 0;
  return (position & 127) * music::kRowsPerPattern + (cursor / std::max<int>(music::song.channelCount, 1) & 63);
}

// Runs the older sequencer and effects alone from the start for `passes` passes and leaves
// the song at its start again; `ticks` is how many ticks they play.
bool CountPassTicks(int passes, uint64_t& ticks, std::string& error) {
  music::Song& s = music::song;
  const uint8_t speed = s.speed;
  const uint8_t tempo = s.tempo;
  music::ResetSong();
  ticks = 0;
  tracker.Reset();
  bool ok = true;
  int done = 0;
  uint64_t inPass = 0;
  for (;;) {
    const uint16_t position = music::sequencer.position;
    const uint16_t cursor = music::sequencer.rowCursor;
    const int pair = NextPair();
    const uint64_t loops = LoopStateOf(music::channels, music::sequencer.channelCount);
    music::SequencerTick();
    const bool read = position != music::sequencer.position || cursor != music::sequencer.rowCursor;
    if (read && tracker.RowRead(pair, loops)) {
      if (++done == passes) break;
      tracker.Reset();
      tracker.RowRead(pair, loops);
      inPass = 0;
    }
    if (++inPass > kMaxTicks) {
      error = "the song does not come round within " + std::to_string(kMaxTicks) + " ticks";
      ok = false;
      break;
    }
    for (int c = 0; c < music::sequencer.channelCount; ++c) music::RunChannelHandler(music::channels[c]);
    ++ticks;
  }
  s.speed = speed;
  s.tempo = tempo;
  music::ResetSong();
  return ok;
}

std::string Named(music::SoundDevice device) {
  return "device " + std::to_string(device) + " (" + music::DeviceName(device) + ")";
}

std::string Hex(uint16_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%X", code);
  return text;
}

// Frames of the host's mix that `ticks` last: on the Ultrasound a fixed number of timer
// clocks each, elsewhere chunkBytes ring bytes, one stream sample each, at the card's
// own rate.
uint64_t MixFramesOf(uint64_t ticks, music::SoundDevice device, pc::SoundRate cardRate) {
  if (device == music::kDeviceUltrasound) cardRate = {pc::kPitHz, music::gus::kTickClocks};
  const uint64_t perTick = device == music::kDeviceUltrasound ? 1 : music::outputRing.chunkBytes.load();
  const u128 scaled = u128(ticks) * perTick * host::SoundMix::kRate * cardRate.den;
  return static_cast<uint64_t>((2 * scaled + cardRate.num) / (2 * u128(cardRate.num)));
}

}  // namespace

bool LoadSong(const std::vector<uint8_t>& bytes, std::string& error, std::string& warning) {
  const MusicResult r = music::LoadModule(bytes.data(), bytes.size());
  if (r.failed) {
    error = music::ModuleMessage();
    if (error.empty()) error = "not a module the older player can load (code " + std::to_string(r.code) + ")";
    return false;
  }
  if (music::ModuleWarning()) warning = music::ModuleMessage();
  return true;
}

void FreeSong() { music::FreeModule(); }

bool Render(const RenderRequest& request, RenderSink& sink, std::string& error) {
  music::ResetPlayer();
  if (request.device >= music::kOlderDevices) {
    error = "the older player has devices 1 to 4 only, not device " + std::to_string(request.device);
    return false;
  }
  // Asking for the device above the one wanted tries it first; detection over all of
  // them asks for the one above the last.
  music::SoundDevice device = request.device == 0 ? music::kOlderDevices : static_cast<uint16_t>(request.device + 1);
  uint16_t port = 0;
  uint8_t irq = 0;
  uint8_t dma = 0;
  const MusicResult found = music::DetectDevice(device, port, irq, dma);
  if (found.failed || device == music::kDeviceNoSound) {
    error = "the environment names no sound device the older player has a driver for";
    return false;
  }
  if (request.device != 0 && device != request.device) {
    error = Named(request.device) + " does not match the environment: no entry fits its template " +
            music::DeviceTemplate(request.device);
    return false;
  }
  uint64_t ticks = 0;
  if (request.loops > 0 && !CountPassTicks(request.loops, ticks, error)) return false;
  // One pass in any case, for where the song is in it.
  uint64_t passTicks = 0;
  std::string endless;
  const bool comesRound = CountPassTicks(1, passTicks, endless);
  const MusicResult started = music::StartPlayer(static_cast<uint16_t>(request.mixRate10 / 10), device, port, irq);
  if (started.failed) {
    error = Named(device) + " did not start: its driver refused (error " + Hex(started.code) + ")";
    music::ResetPlayer();
    return false;
  }

  // The sound as heard begins where output starts; intro_b polls once before its frames.
  const uint64_t start = pc::Now();
  music::StartOutput();
  music::PollPlayer();
  const pc::SoundStream* card = PlayingStream(start);
  if (card == nullptr) {
    music::StopOutput();
    music::ResetPlayer();
    error = NotPlayingError(Named(device));
    return false;
  }
  const uint64_t secondsFrames =
      request.seconds >= 0 ? static_cast<uint64_t>(request.seconds * host::SoundMix::kRate + 0.5) : UINT64_MAX;
  const uint64_t loopFrames = request.loops > 0 ? MixFramesOf(ticks, device, card->Rate()) : UINT64_MAX;
  const uint64_t passFrames = comesRound ? MixFramesOf(passTicks, device, card->Rate()) : 0;
  // The older player cannot be steered, so its song runs with the sound alone.
  SongClock clock({}, 0, passFrames, {});
  const PlayStart plan{device,
                       std::string(music::DeviceName(device)) + " at " + music::FormatHex(port, 3) + "h",
                       std::min(secondsFrames, loopFrames),
                       passFrames,
                       request.loops,
                       false};

  FrameHooks hooks;
  hooks.atFrameStart = [] {
    for (int i = 0; i < kPollsPerFrame; ++i) music::PollPlayer();
  };
  hooks.where = [](int& position, int& row) {
    const int pair = NextPair();
    position = pair / music::kRowsPerPattern;
    row = pair % music::kRowsPerPattern;
  };
  const bool ok = PlayFrames(start, plan, secondsFrames, loopFrames, clock, sink, hooks, error);
  music::StopOutput();
  music::ResetPlayer();
  return ok;
}

}  // namespace modplay::legacy
