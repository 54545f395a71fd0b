#include "Mixer.h"

#include <algorithm>
#include <cstring>

#include "Sequencer.h"
#include "pc/Pc.h"

namespace music {

OutputRing outputRing{};
uint16_t mixRate10 = 1860;
std::atomic<bool> producerEnabled{false};
std::atomic<bool> producerGuard{false};
std::atomic<uint8_t> masterVolume{255};
std::atomic<uint32_t> interruptCount{0};
StepTable stepTable{};
VolumeTable volumeTable{};
uint8_t mixShift = 0;

namespace {

// The size FillRing's room test fixed for this pass; a tempo change during the tick only
// applies to the next one.
uint16_t fillBytes = 0;

// Per-sample sums of one tick, left and right. A tick never exceeds 65535 ring bytes.
std::array<uint16_t, 65536> mixLeft;
std::array<uint16_t, 65536> mixRight;

// Brings a position that ran past the sample end back into the loop, as repeated
// subtraction of the loop length would.
uint32_t WrapIntoLoop(uint32_t pos, uint32_t end, uint32_t loop) {
  if (pos <= end) return pos;
  if (loop == 0 || loop > end) return end;
  const uint32_t k = (pos - end + loop - 1) / loop;
  return pos - k * loop;
}

// Mixes one channel's tick into sum[0..n): the handler first, then the loop wrap, then
// one step, one byte and one table entry per output sample.
void MixChannel(Channel& ch, uint16_t* sum, uint32_t n, uint8_t master) {
  RunChannelHandler(ch);
  const uint8_t mask = ch.enableMask.load(std::memory_order_relaxed);
  const uint8_t row = std::min<uint8_t>(VolumeRow(ch.volume, mask, master), kVolumeRows - 1);
  const uint8_t* vol = volumeTable[row].data();
  const uint8_t* block = ch.block;
  if (block == nullptr) {
    for (uint32_t j = 0; j < n; ++j) sum[j] = static_cast<uint16_t>(sum[j] + vol[0]);
    return;
  }
  const uint32_t end = ch.length;
  const uint32_t loop = ch.loopLength;
  uint32_t pos = WrapIntoLoop(ch.position, end, loop);
  uint32_t frac = ch.fraction;

  const uint16_t step = stepTable[std::min<uint16_t>(ch.period, kStepPeriods - 1)];
  const uint32_t whole = step >> 10;
  const uint32_t fracStep = (step & 1023u) << 6;

  // The loop tail covers a normal tick; a slow tempo or a low rate can step further, and
  // then the position is folded back into the loop before it reads past the block.
  const uint32_t limit = end + kReadableTail - 1;
  const uint64_t last = pos + static_cast<uint64_t>(whole) * n + ((frac + static_cast<uint64_t>(fracStep) * n) >> 16);
  if (last <= limit) {
    for (uint32_t j = 0; j < n; ++j) {
      pos += whole;
      frac += fracStep;
      const uint8_t b = block[pos];
      pos += frac >> 16;
      frac &= 0xFFFF;
      sum[j] = static_cast<uint16_t>(sum[j] + vol[b]);
    }
  } else {
    const bool loopUsable = loop != 0 && loop <= end;
    for (uint32_t j = 0; j < n; ++j) {
      pos += whole;
      frac += fracStep;
      if (pos > limit) pos = loopUsable ? pos - ((pos - limit + loop - 1) / loop) * loop : limit;
      const uint8_t b = block[pos];
      pos += frac >> 16;
      frac &= 0xFFFF;
      sum[j] = static_cast<uint16_t>(sum[j] + vol[b]);
    }
    if (pos > limit) pos = loopUsable ? pos - ((pos - limit + loop - 1) / loop) * loop : limit;
  }
  ch.position = static_cast<uint16_t>(pos);
  ch.fraction = static_cast<uint16_t>(frac);
}

int PlayingChannels() { return std::min<int>(sequencer.channelCount, kChannels); }

void FinishTick(uint16_t bytes) {
  outputRing.writePos.store(static_cast<uint16_t>((outputRing.writePos.load() + bytes) & kRingMask));
}

// Mono layouts: every channel into one sum per ring byte.
void RenderMono(bool scaled) {
  const uint16_t bytes = fillBytes;
  const uint8_t master = masterVolume.load(std::memory_order_relaxed);
  std::fill_n(mixLeft.begin(), bytes, 0);
  for (int c = 0; c < PlayingChannels(); ++c) MixChannel(channels[c], mixLeft.data(), bytes, master);
  const uint16_t w = outputRing.writePos.load();
  uint8_t* ring = outputRing.bytes;
  uint8_t* carry = outputRing.carry;
  if (scaled) {
    const uint8_t k = mixShift;
    for (uint32_t j = 0; j < bytes; ++j) {
      const uint32_t at = (w + j) & kRingMask;
      carry[at] = static_cast<uint8_t>(mixLeft[j] >> 8);
      ring[at] = static_cast<uint8_t>(mixLeft[j] >> k);
    }
  } else {
    for (uint32_t j = 0; j < bytes; ++j) ring[(w + j) & kRingMask] = static_cast<uint8_t>(mixLeft[j]);
  }
  FinishTick(bytes);
}

}  // namespace

void PlaceRing(uint16_t segment, uint16_t ringOffset, uint16_t carryOffset) {
  outputRing.segment = segment;
  outputRing.ringOffset = ringOffset;
  outputRing.carryOffset = carryOffset;
  outputRing.bytes = pc::Linear(segment, ringOffset);
  outputRing.carry = pc::Linear(segment, carryOffset);
  std::memset(outputRing.bytes, 0, kRingBytes);
  std::memset(outputRing.carry, 0, kRingBytes);
}

void BuildStepTable() {
  const uint32_t rate = std::max<uint16_t>(mixRate10, 1);
  uint32_t c = 0;
  uint32_t scale = 0;
  if constexpr (kOlderVariant) {
    const uint32_t r = 5 * rate + rate / 2;
    c = 4 * (198865 / r);
    scale = 256;
  } else {
    c = 5727274 / rate;
    scale = 64;
  }
  for (int p = 0; p < kStepPeriods; ++p) {
    if (p <= 10) {
      stepTable[p] = 0;
      continue;
    }
    const uint32_t q = c * scale / static_cast<uint32_t>(p);
    stepTable[p] = static_cast<uint16_t>(std::min<uint32_t>(q, 65535));
  }
}

uint8_t Log2Floor(uint8_t n) {
  uint8_t k = 0;
  while ((2u << k) <= n) ++k;
  return k;
}

namespace {
// The signed sample byte s at volume v, moved to unsigned: 0..255 with 128 as silence.
int Contribution(int v, int column) {
  const int s = static_cast<int8_t>(static_cast<uint8_t>(column));
  return ((s * v) >> 6) + 128;
}
}  // namespace

void BuildVolumeTableDivided(uint8_t channelCount) {
  const int n = std::max<int>(channelCount, 1);
  for (int v = 0; v < kVolumeRows; ++v) {
    for (int col = 0; col < 256; ++col) volumeTable[v][col] = static_cast<uint8_t>(Contribution(v, col) / n);
  }
  mixShift = 0;
}

void BuildVolumeTableScaled(uint8_t channelCount) {
  const uint8_t n = std::max<uint8_t>(channelCount, 1);
  const uint8_t k = Log2Floor(n);
  const int f = (256 << k) / n;
  for (int v = 0; v < kVolumeRows; ++v) {
    for (int col = 0; col < 256; ++col) volumeTable[v][col] = static_cast<uint8_t>(Contribution(v, col) * f / 256);
  }
  mixShift = k;
}

void OutputTick() {
  pc::EnableInterrupts();
  interruptCount.fetch_add(1, std::memory_order_relaxed);
  const uint16_t lead = static_cast<uint16_t>((outputRing.writePos.load() - outputRing.readPos.load()) & kRingMask);
  if (lead >= 1 && lead <= 2u * outputRing.chunkBytes.load()) FillRing();
  pc::DisableInterrupts();
}

void FillRing() {
  if (!producerEnabled.load()) return;
  if (producerGuard.exchange(true)) return;
  const uint16_t w = outputRing.writePos.load();
  const uint16_t r = outputRing.readPos.load();
  const uint16_t size = outputRing.chunkBytes.load();
  const bool readInside = r < kRingBytes && static_cast<uint16_t>((r - w) & kRingMask) < size;
  if (size == 0 || readInside) {
    producerGuard.store(false);
    return;
  }
  fillBytes = size;
  SequencerTick();
  currentDriver->RenderTick();
  producerGuard.store(false);
}

uint16_t SamplesPerTick(uint8_t bpm) {
  const uint32_t s = (static_cast<uint32_t>(mixRate10) * 25 / bpm + 1) & ~3u;
  return static_cast<uint16_t>(std::min<uint32_t>(s, 0x7FFC));
}

void SetTempoMono(uint8_t bpm) {
  if (bpm == 0) return;
  outputRing.chunkBytes.store(SamplesPerTick(bpm));
}

void SetTempoDouble(uint8_t bpm) {
  if (bpm == 0) return;
  outputRing.chunkBytes.store(static_cast<uint16_t>(2 * SamplesPerTick(bpm)));
}

uint16_t MixerChannelLevel(uint8_t channel) {
  if (channel >= kChannels) return 0;
  const Channel& ch = channels[channel];
  if (ch.block == nullptr) return 0;
  // A sample switched under a running position may leave it behind the new block's end.
  uint32_t pos = ch.position;
  const uint32_t limit = static_cast<uint32_t>(ch.length) + kReadableTail - 1;
  if (pos > limit) pos = WrapIntoLoop(pos, ch.length, ch.loopLength);
  return static_cast<uint16_t>(ch.block[pos] * ch.volume / 64);
}

void RenderTickBlaster() { RenderMono(true); }
void RenderTickDac() { RenderMono(true); }
void RenderTickAdlib() { RenderMono(false); }

void RenderTickBlasterPro() {
  const uint16_t bytes = fillBytes;
  const uint32_t frames = bytes / 2u;
  const uint8_t master = masterVolume.load(std::memory_order_relaxed);
  std::fill_n(mixLeft.begin(), frames, 0);
  std::fill_n(mixRight.begin(), frames, 0);
  for (int c = 0; c < PlayingChannels(); ++c) {
    MixChannel(channels[c], (c & 1) == 0 ? mixLeft.data() : mixRight.data(), frames, master);
  }
  const uint16_t w = outputRing.writePos.load();
  uint8_t* ring = outputRing.bytes;
  uint8_t* carry = outputRing.carry;
  const uint8_t k = mixShift;
  for (uint32_t j = 0; j < frames; ++j) {
    const uint32_t left = (w + 2 * j) & kRingMask;
    const uint32_t right = (w + 2 * j + 1) & kRingMask;
    carry[left] = static_cast<uint8_t>(mixLeft[j] >> 8);
    ring[left] = static_cast<uint8_t>(mixLeft[j] >> k);
    carry[right] = static_cast<uint8_t>(mixRight[j] >> 8);
    ring[right] = static_cast<uint8_t>(mixRight[j] >> k);
  }
  FinishTick(bytes);
}

void RenderTickSpeaker() {
  const uint16_t bytes = fillBytes;
  const uint32_t samples = bytes / 2u;
  const uint8_t master = masterVolume.load(std::memory_order_relaxed);
  std::fill_n(mixLeft.begin(), samples, 0);
  for (int c = 0; c < PlayingChannels(); ++c) MixChannel(channels[c], mixLeft.data(), samples, master);
  const uint16_t w = outputRing.writePos.load();
  uint8_t* ring = outputRing.bytes;
  for (uint32_t j = 0; j < samples; ++j) {
    const auto v = static_cast<uint8_t>(mixLeft[j]);
    ring[(w + 2 * j) & kRingMask] = v;
    ring[(w + 2 * j + 1) & kRingMask] = v;
  }
  FinishTick(bytes);
}

void ResetMixer() {
  producerEnabled.store(false);
  producerGuard.store(false);
  masterVolume.store(255);
  interruptCount.store(0);
  outputRing.readPos.store(0);
  outputRing.writePos.store(0);
  outputRing.chunkBytes.store(0);
  mixRate10 = 1860;
  mixShift = 0;
  fillBytes = 0;
}

}  // namespace music
