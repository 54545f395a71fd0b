#include "Render.h"

#include <algorithm>
#include <array>
#include <bitset>

#include "music/Channel.h"
#include "music/DriverTable.h"
#include "music/Mixer.h"
#include "music/Module.h"
#include "music/Player.h"
#include "music/Sequencer.h"
#include "music/Song.h"
#include "pc/Pc.h"

namespace modplay {
namespace {

using music::MusicResult;

constexpr int kPairs = music::kMaxPositions * music::kRowsPerPattern;
// Bytes the output side takes per interrupt, as a sound card's DMA block would.
constexpr uint16_t kBlockBytes = 512;
// Far more ticks than any song can take before a position and row come round again.
constexpr uint64_t kMaxTicks = 64ull * 1024 * 1024;

MusicResult StereoInit() {
  music::BuildVolumeTableScaled(static_cast<uint8_t>((music::song.channelCount + 1) / 2));
  return music::Ok();
}

void Nothing() {}

// modplay is the sound card: it takes the stereo layout's bytes itself.
music::DriverTable stereoOutput = {music::kDeviceBlasterPro,
                                   music::MakeTemplate("$"),
                                   StereoInit,
                                   Nothing,
                                   Nothing,
                                   music::RenderTickBlasterPro,
                                   music::SetTempoDouble,
                                   music::MixerChannelLevel,
                                   0,
                                   0,
                                   0};

// The position and row the next row read plays, with a position behind the end as 0.
int NextPair() {
  const uint16_t value = music::GetSongPosition();
  int position = value >> 6;
  if (position >= music::song.endOfSong) position = 0;
  return position * music::kRowsPerPattern + (value & 63);
}

bool SamePosition(music::SongPosition a, music::SongPosition b) {
  return a.nextPosition == b.nextPosition && a.rowCursor == b.rowCursor;
}

// Where one pass of the song ends: at a row read of a position and row already played.
// A pattern loop plays its rows again on purpose, so while one runs a row counts as
// played again only when it comes with the same loop counters too; that also ends a
// song caught in a loop that a jump left unfinished.
struct PassTracker {
  static constexpr uint32_t kSlots = 1u << 15;

  std::bitset<kPairs> seen;
  std::array<uint64_t, kSlots> looped;  // (pair, counters) + 1 each, 0 = free
  uint32_t loopedCount = 0;

  void Reset() {
    seen.reset();
    looped.fill(0);
    loopedCount = 0;
  }

  // The loop counters of the playing channels, four bits each.
  static uint64_t LoopState() {
    uint64_t state = 0;
    for (int c = 0; c < music::sequencer.channelCount && c < 8; ++c) {
      state |= static_cast<uint64_t>(music::channels[c].loopCount & 15) << (4 * c);
    }
    return state;
  }

  // `loopState` is taken before the row's own effects run. True when the row begins
  // the next pass.
  bool RowRead(int pair, uint64_t loopState) {
    if (loopState == 0) {
      if (seen.test(pair)) return true;
      seen.set(pair);
      return false;
    }
    seen.set(pair);
    const uint64_t key = (loopState << 13 | static_cast<uint64_t>(pair)) + 1;
    uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 49) & (kSlots - 1);
    while (looped[slot] != 0) {
      if (looped[slot] == key) return true;
      slot = (slot + 1) & (kSlots - 1);
    }
    // A full table means far more loop passes than any song has: call it a pass.
    if (++loopedCount > kSlots / 2) return true;
    looped[slot] = key;
    return false;
  }
};

PassTracker tracker;

std::string Printable(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i] != 0; ++i) s += static_cast<char>(p[i]);
  return s;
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

double PassSeconds() {
  music::Song& s = music::song;
  const uint8_t speed = s.speed;
  const uint8_t tempo = s.tempo;
  const music::TempoRoutine bound = music::setTempoRoutine.exchange(nullptr);
  music::ResetSong();

  tracker.Reset();
  double seconds = 0;
  for (uint64_t tick = 0; tick < kMaxTicks; ++tick) {
    const music::SongPosition before = music::LoadPosition();
    const int pair = NextPair();
    const uint64_t loops = PassTracker::LoopState();
    // The tick's length is fixed before its own effects can change the tempo.
    const double length = 2.5 / std::max<uint8_t>(s.tempo, 1);
    music::SequencerTick();
    if (!SamePosition(before, music::LoadPosition()) && tracker.RowRead(pair, loops)) break;
    for (int c = 0; c < music::sequencer.channelCount; ++c) music::RunChannelHandler(music::channels[c]);
    seconds += length;
  }

  s.speed = speed;
  s.tempo = tempo;
  music::ResetSong();
  music::setTempoRoutine.store(bound);
  return seconds;
}

bool Render(const RenderRequest& request, RenderSink& sink, std::string& error) {
  music::ResetPlayer();
  music::ClearDriverList();
  music::RegisterDriver(stereoOutput);

  tracker.Reset();
  tracker.RowRead(NextPair(), 0);
  const MusicResult started = music::StartPlayer(request.mixRate10, music::kDeviceBlasterPro, 0, 0, 0);
  if (started.failed) {
    error = "the player did not start (code " + std::to_string(started.code) + ")";
    return false;
  }
  music::OutputRing& ring = music::outputRing;
  const uint32_t rate = music::mixRate10 * 10u;
  uint64_t limit = request.seconds >= 0 ? 2 * static_cast<uint64_t>(request.seconds * rate + 0.5) : UINT64_MAX;
  uint64_t rendered = ring.writePos.load();
  uint64_t consumed = 0;
  int passes = 0;
  uint64_t ticks = 0;

  bool ok = true;
  while (consumed < limit) {
    const music::SongPosition before = music::LoadPosition();
    const int pair = NextPair();
    const uint64_t loops = PassTracker::LoopState();
    const uint16_t w0 = ring.writePos.load();
    {
      pc::InterruptsOff entry;
      music::OutputTick();
    }
    const uint16_t w1 = ring.writePos.load();
    if (w1 != w0) {
      if (!SamePosition(before, music::LoadPosition()) && tracker.RowRead(pair, loops)) {
        // This tick starts the next pass.
        ++passes;
        if (request.loops > 0 && passes == request.loops) limit = std::min(limit, rendered);
        tracker.Reset();
        tracker.RowRead(pair, loops);
      }
      if (++ticks > kMaxTicks) {
        error = "the song does not come round within " + std::to_string(kMaxTicks) + " ticks";
        ok = false;
        break;
      }
      rendered += static_cast<uint16_t>((w1 - w0) & music::kRingMask);
    }
    if (consumed >= limit) break;
    // A full ring and an empty one both show as lead 0, so modplay counts bytes itself.
    const uint64_t available = rendered - consumed;
    if (available == 0) {
      error = "a tick at tempo " + std::to_string(music::song.tempo) + " does not fit the output ring at " +
              std::to_string(rate) + " Hz";
      ok = false;
      break;
    }
    const uint16_t r = ring.readPos.load();
    const auto n = static_cast<uint16_t>(std::min<uint64_t>({available, kBlockBytes, limit - consumed}));
    const uint16_t first = std::min<uint16_t>(n, static_cast<uint16_t>(music::kRingBytes - r));
    sink.Frames(ring.bytes + r, first / 2u);
    if (n > first) sink.Frames(ring.bytes, (n - first) / 2u);
    ring.readPos.store(static_cast<uint16_t>((r + n) & music::kRingMask));
    consumed += n;
    const uint16_t at = music::GetSongPosition();
    sink.Progress(at >> 6, at & 63, consumed / 2);
  }
  music::ResetPlayer();
  return ok;
}

}  // namespace modplay
