#include "Mixer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "LeveledSample.h"
#include "Sequencer.h"
#include "pc/Pc.h"

#if MUSIC_MIXER_VECTORS
#include <tmmintrin.h>
#endif

namespace music::inline MUSIC_BUILD {

OutputRing outputRing{};
#if MUSIC_OLDER_VARIANT
uint16_t rateValue = 0;
#else
uint16_t mixRate10 = 1860;
std::atomic<bool> producerGuard{false};
uint8_t mixShift = 0;
#endif
std::atomic<bool> producerEnabled{false};
std::atomic<uint8_t> masterVolume{255};
std::atomic<uint32_t> interruptCount{0};
#if MUSIC_MIXER_VECTORS
bool vectorMixing = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();
#else
bool vectorMixing = false;
#endif
StepTable stepTable{};
VolumeTable volumeTable{};

namespace {

// The size FillRing's room test fixed for this pass; a tempo change during the tick only
// applies to the next one.
uint16_t fillBytes = 0;
// Whether this pass begins its tick: only then do the handlers and the loop wrap run.
bool tickStart = true;

#if !MUSIC_OLDER_VARIANT

// A tick of more than half the ring goes into it in parts of at most half the ring, one
// part per FillRing pass, each with its own room test. A part of P <= 2048 bytes passes
// the room test at every lead L <= 4096 - P, so at least whenever half the ring or less
// is still ahead of the output side, and it then ends at most at readPos (L + P <= 4096):
// it never overwrites unplayed bytes. While the tempo holds, the lead window (1 to
// 2 x chunkBytes) is wider than the ring and keeps out only lead 0, so every OutputTick
// that finds half a ring or less ahead renders the next part. An output side that offers
// a pass once per PassBytes() played therefore gets back what it plays. A whole tick of
// 2049 bytes or more would need the lead down to 2047 or less, and from 4096 on it never
// fits at all.
constexpr uint16_t kMaxPartBytes = kRingBytes / 2;

// The next part of a tick with `rest` bytes to go: the rest shared evenly over as few
// parts as fit, in multiples of 4 so that no stereo frame is split. Even parts are all at
// least 1024 bytes, so an output side that offers a pass per PassBytes() played keeps the
// lead it started with; a short last part behind full ones would fall due less than a
// block after the one before it, and the lead would drop by up to a block.
uint16_t NextPart(uint16_t rest) {
  if (rest <= kMaxPartBytes) return rest;
  constexpr uint32_t kFoursPerPart = kMaxPartBytes / 4;
  const uint32_t fours = (rest + 3u) / 4;
  const uint32_t parts = (fours + kFoursPerPart - 1) / kFoursPerPart;
  return static_cast<uint16_t>(4 * ((fours + parts - 1) / parts));
}

// Bytes of the current tick still to render after this pass; 0 between ticks.
uint16_t tickLeft = 0;
#endif
// The volume row of each channel, fixed when its tick begins, so that a master volume or
// a mute the program sets between two parts waits for the next tick as it would for a
// tick rendered whole.
uint8_t tickRows[kChannels];

// The sums of one tick, one 16-bit word per output sample and side (left, right).
// A tick never exceeds 65535 ring bytes.
alignas(64) std::array<uint16_t, 65536> mixSum[2];
// What the channels add evenly over the whole tick, per side.
uint32_t mixConstant[2];
static_assert(std::endian::native == std::endian::little, "the packed sums assume little-endian words");

// Brings a position that ran past the sample end back into the loop, as repeated
// subtraction of the loop length would.
uint32_t WrapIntoLoop(uint32_t pos, uint32_t end, uint32_t loop) {
  if (pos <= end) return pos;
  if (loop == 0 || loop > end) return end;
  const uint32_t k = (pos - end + loop - 1) / loop;
  return pos - k * loop;
}

// A channel's run that stays inside its block, held back until every channel of the tick
// is known, so that the runs of one side can go several at a time. `at` is the leveled
// byte the first output sample reads: a whole step on from the position, before the
// fraction's carry.
struct HeldRun {
  const uint8_t* at;
  uint16_t fraction, fractionStep;
  uint32_t whole;
};
HeldRun heldRuns[2][kChannels];
int heldCount[2];

// K held runs in one pass over the sums. K entries of at most 255 fit the 16 bits, and so
// do all channels of a side together. The first pass of a side stores instead of adding.
// Each fraction sits in the top 16 bits of a word, so that adding the step's fraction
// carries out of the word itself and the carry goes straight into the pointer.
template <int K, bool First>
void MixRuns(uint16_t* __restrict sum, uint32_t n, const HeldRun* runs) {
  const uint8_t* p[K];
  uint64_t f[K], fs[K], whole[K];
  for (int k = 0; k < K; ++k) {
    p[k] = runs[k].at;
    f[k] = static_cast<uint64_t>(runs[k].fraction) << 48;
    fs[k] = static_cast<uint64_t>(runs[k].fractionStep) << 48;
    whole[k] = runs[k].whole;
  }
#pragma GCC unroll 2
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t v = First ? 0 : sum[j];
    for (int k = 0; k < K; ++k) {
      v += *p[k];
      const uint64_t next = f[k] + fs[k];
      p[k] += whole[k] + (next < f[k]);
      f[k] = next;
    }
    sum[j] = static_cast<uint16_t>(v);
  }
}

// The plain kernel, for any step.
struct PlainKernel {
  template <int K, bool First>
  static void Mix(uint16_t* sum, uint32_t n, const HeldRun* runs) {
    MixRuns<K, First>(sum, n, runs);
  }
};

#if MUSIC_MIXER_VECTORS
// K held runs of less than a byte a sample, 16 output samples a step: those read at most
// 16 bytes from where the step begins, so one load and one byte shuffle fetch them all.
// Sample j of a step reads byte (f + j x fs) >> 16 of it; j x fs is split into its low and
// high 16 bits beforehand, and the carry of f plus the low half is where the saturating
// sum differs from the wrapping one.
template <int K, bool First>
__attribute__((target("ssse3"))) void MixSlowRuns(uint16_t* __restrict sum, uint32_t n, const HeldRun* runs) {
  const uint8_t* p[K];
  uint32_t f[K], fs[K];
  __m128i low[K][2], highPlusOne[K][2];
  for (int k = 0; k < K; ++k) {
    p[k] = runs[k].at;
    f[k] = runs[k].fraction;
    fs[k] = runs[k].fractionStep;
    alignas(16) uint16_t l[16], h[16];
    for (uint32_t j = 0; j < 16; ++j) {
      l[j] = static_cast<uint16_t>(j * fs[k]);
      h[j] = static_cast<uint16_t>((j * fs[k] >> 16) + 1);
    }
    for (int half = 0; half < 2; ++half) {
      low[k][half] = _mm_load_si128(reinterpret_cast<const __m128i*>(l + 8 * half));
      highPlusOne[k][half] = _mm_load_si128(reinterpret_cast<const __m128i*>(h + 8 * half));
    }
  }
  const __m128i zero = _mm_setzero_si128();
  uint32_t j = 0;
  for (; j + 16 <= n; j += 16) {
    auto* out = reinterpret_cast<__m128i*>(sum + j);
    __m128i a0 = First ? zero : _mm_loadu_si128(out);
    __m128i a1 = First ? zero : _mm_loadu_si128(out + 1);
    for (int k = 0; k < K; ++k) {
      const __m128i start = _mm_set1_epi16(static_cast<int16_t>(f[k]));
      __m128i at[2];
      for (int half = 0; half < 2; ++half) {
        const __m128i noCarry =
            _mm_cmpeq_epi16(_mm_adds_epu16(start, low[k][half]), _mm_add_epi16(start, low[k][half]));
        at[half] = _mm_add_epi16(highPlusOne[k][half], noCarry);
      }
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[k]));
      const __m128i read = _mm_shuffle_epi8(bytes, _mm_packus_epi16(at[0], at[1]));
      a0 = _mm_add_epi16(a0, _mm_unpacklo_epi8(read, zero));
      a1 = _mm_add_epi16(a1, _mm_unpackhi_epi8(read, zero));
      const uint32_t next = f[k] + 16 * fs[k];
      p[k] += next >> 16;
      f[k] = next & 0xFFFF;
    }
    _mm_storeu_si128(out, a0);
    _mm_storeu_si128(out + 1, a1);
  }
  if (j == n) return;
  HeldRun rest[K];
  for (int k = 0; k < K; ++k) rest[k] = {p[k], static_cast<uint16_t>(f[k]), static_cast<uint16_t>(fs[k]), 0};
  MixRuns<K, First>(sum + j, n - j, rest);
}

struct ShuffleKernel {
  template <int K, bool First>
  static void Mix(uint16_t* sum, uint32_t n, const HeldRun* runs) {
    MixSlowRuns<K, First>(sum, n, runs);
  }
};
#endif

// Runs through one kernel into a side's sums, up to four a pass.
template <typename Kernel>
void MixPasses(uint16_t* sum, uint32_t n, const HeldRun* runs, int count, bool& written) {
  for (int i = 0; i < count; i += 4) {
    const auto pass = [&](auto k) {
      if (written) Kernel::template Mix<k(), false>(sum, n, runs + i);
      else Kernel::template Mix<k(), true>(sum, n, runs + i);
    };
    switch (std::min(4, count - i)) {
      case 1: pass(std::integral_constant<int, 1>{}); break;
      case 2: pass(std::integral_constant<int, 2>{}); break;
      case 3: pass(std::integral_constant<int, 3>{}); break;
      default: pass(std::integral_constant<int, 4>{}); break;
    }
    written = true;
  }
}

// The held runs of one side into its sums; with the vector kernel, those of less than a
// byte a sample through it first.
void MixHeldRuns(int side, uint32_t n, bool& written) {
  uint16_t* sum = mixSum[side].data();
  HeldRun* runs = heldRuns[side];
  const int count = heldCount[side];
  int slow = 0;
#if MUSIC_MIXER_VECTORS
  if (vectorMixing) {
    slow = static_cast<int>(std::partition(runs, runs + count, [](const HeldRun& r) { return r.whole == 0; }) - runs);
    MixPasses<ShuffleKernel>(sum, n, runs, slow, written);
  }
#endif
  MixPasses<PlainKernel>(sum, n, runs + slow, count - slow, written);
  heldCount[side] = 0;
}

// Whether a short loop is one byte repeated; longer loops are not worth the look.
bool SteadyLoop(const uint8_t* loop, uint32_t length) {
  if (length > 64) return false;
  for (uint32_t i = 1; i < length; ++i) {
    if (loop[i] != loop[0]) return false;
  }
  return true;
}

// Mixes one channel's tick into the sums of its side: the handler first, then the loop
// wrap, then one step, one byte and one table entry per output sample. A channel whose
// entry does not change over the tick goes into the side's constant instead.
// A later part of a split tick carries on from where the last part left the channel.
void MixChannel(int c, uint8_t& tickRow, int side, uint32_t n, uint8_t master, bool& written) {
  Channel& ch = channels[c];
  if (tickStart) {
    RunChannelHandler(ch);
#if MUSIC_OLDER_VARIANT
    tickRow = std::min<uint8_t>(VolumeRow(ch.volume, master), kVolumeRows - 1);
#else
    const uint8_t mask = ch.enableMask.load(std::memory_order_relaxed);
    tickRow = std::min<uint8_t>(VolumeRow(ch.volume, mask, master), kVolumeRows - 1);
#endif
  }
  uint16_t* sum = mixSum[side].data();
  const uint8_t row = tickRow;
  const uint8_t* vol = volumeTable[row].data();
  const uint8_t* block = ch.block;
  if (block == nullptr) {
    mixConstant[side] += vol[0];
    return;
  }
  const uint32_t end = ch.length;
  const uint32_t loop = ch.loopLength;
  const uint32_t pos = tickStart ? WrapIntoLoop(ch.position, end, loop) : ch.position;
  const uint32_t frac = ch.fraction;

  const uint16_t step = stepTable[std::min<uint16_t>(ch.period, kStepPeriods - 1)];
  const uint32_t whole = step >> 10;
  const uint32_t fracStep = (step & 1023u) << 6;
  const uint64_t stepFixed = static_cast<uint64_t>(whole) << 16 | fracStep;
  const uint64_t start = static_cast<uint64_t>(pos) << 16 | frac;
  const uint64_t after = start + stepFixed * n;

  // The loop tail covers a normal tick; a slow tempo or a low rate can step further, and
  // then the position is folded back into the loop before it reads past the block.
  const uint32_t limit = end + kReadableTail - 1;
  const bool loopUsable = loop != 0 && loop <= end;
  auto fold = [&](uint64_t p) -> uint32_t {
    if (p <= limit) return static_cast<uint32_t>(p);
    return loopUsable ? static_cast<uint32_t>(p - ((p - limit + loop - 1) / loop) * loop) : limit;
  };
  uint64_t finish = after;
  if (row == 0) {
    // Every entry of the silent row is the same.
    mixConstant[side] += vol[0];
  } else if (step == 0) {
    mixConstant[side] += vol[block[pos]];
  } else if (loopUsable && pos >= end - loop && SteadyLoop(block + (end - loop), loop)) {
    // Inside a loop of one repeated byte, such as the silence behind an unlooped sample,
    // every read finds the same byte.
    mixConstant[side] += vol[block[end - loop]];
  } else if ((after >> 16) <= limit) {
    // Sums add the same in any order, so the run can wait for the others of its side.
    const uint8_t* leveled = LeveledBytes(c, row, block, pos + whole, static_cast<uint32_t>(after >> 16) + 1);
    heldRuns[side][heldCount[side]++] = {leveled + pos + whole, static_cast<uint16_t>(frac),
                                         static_cast<uint16_t>(fracStep), whole};
  } else {
    if (!written) std::fill_n(sum, n, 0);
    written = true;
    uint32_t p = pos;
    uint32_t f = frac;
    for (uint32_t j = 0; j < n; ++j) {
      p = fold(p + whole);
      f += fracStep;
      sum[j] = static_cast<uint16_t>(sum[j] + vol[block[p]]);
      p += f >> 16;
      f &= 0xFFFF;
    }
    finish = static_cast<uint64_t>(p) << 16 | f;
  }
  // A silent or unread channel moves on all the same.
  finish = static_cast<uint64_t>(fold(finish >> 16)) << 16 | (finish & 0xFFFF);
  ch.position = static_cast<uint16_t>(finish >> 16);
  ch.fraction = static_cast<uint16_t>(finish);
}

int PlayingChannels() { return std::min<int>(sequencer.channelCount, kChannels); }

// Every playing channel in channel order; in stereo the even ones left, the odd ones right.
void MixAll(uint32_t samples, bool stereo) {
  const uint8_t master = masterVolume.load(std::memory_order_relaxed);
  mixConstant[0] = mixConstant[1] = 0;
  bool written[2] = {false, false};
  for (int c = 0; c < PlayingChannels(); ++c) {
    const int side = stereo ? (c & 1) : 0;
    MixChannel(c, tickRows[c], side, samples, master, written[side]);
  }
  for (int side = 0; side < (stereo ? 2 : 1); ++side) {
    MixHeldRuns(side, samples, written[side]);
    if (!written[side]) std::fill_n(mixSum[side].begin(), samples, 0);
  }
}

// Each sample's sum, plus `offset`, as one ring byte; each written `copies` times.
void StoreBytes(uint16_t bytes, uint8_t offset, int copies) {
  const uint16_t w = outputRing.writePos.load();
  const auto add = static_cast<uint8_t>(mixConstant[0] + offset);
  const uint32_t n = bytes / copies * copies;
  for (uint32_t j = 0; j < n; ++j) {
    outputRing.bytes[(w + j) & kRingMask] = static_cast<uint8_t>(mixSum[0][j / copies] + add);
  }
}

void FinishTick(uint16_t bytes) {
  outputRing.writePos.store(static_cast<uint16_t>((outputRing.writePos.load() + bytes) & kRingMask));
}

#if !MUSIC_OLDER_VARIANT
// The sums shifted right by K into the ring, the high bytes into the carry plane. The
// shift is a constant so that the loops run wide.
template <int K>
void StoreMono(uint8_t* __restrict ring, uint8_t* __restrict carry, const uint16_t* __restrict sum, uint32_t n,
               uint16_t constant) {
  for (uint32_t i = 0; i < n; ++i) {
    const auto v = static_cast<uint16_t>(sum[i] + constant);
    ring[i] = static_cast<uint8_t>(v >> K);
    carry[i] = static_cast<uint8_t>(v >> 8);
  }
}

template <int K>
void StoreStereo(uint8_t* __restrict ring, uint8_t* __restrict carry, const uint16_t* __restrict left,
                 const uint16_t* __restrict right, uint32_t frames, uint16_t cl, uint16_t cr) {
  for (uint32_t i = 0; i < frames; ++i) {
    const auto l = static_cast<uint16_t>(left[i] + cl);
    const auto r = static_cast<uint16_t>(right[i] + cr);
    ring[2 * i] = static_cast<uint8_t>(l >> K);
    ring[2 * i + 1] = static_cast<uint8_t>(r >> K);
    carry[2 * i] = static_cast<uint8_t>(l >> 8);
    carry[2 * i + 1] = static_cast<uint8_t>(r >> 8);
  }
}

template <int K>
void StoreScaledK(uint16_t bytes, bool stereo) {
  const uint16_t w = outputRing.writePos.load();
  const auto cl = static_cast<uint16_t>(mixConstant[0]);
  const auto cr = static_cast<uint16_t>(mixConstant[1]);
  // The tick goes in the runs before and after the ring's end.
  uint32_t done = 0;
  while (done < bytes) {
    const uint32_t at = (w + done) & kRingMask;
    uint32_t run = std::min<uint32_t>(bytes - done, kRingBytes - at);
    uint8_t* ring = outputRing.bytes + at;
    uint8_t* carry = outputRing.carry + at;
    if (!stereo) {
      StoreMono<K>(ring, carry, mixSum[0].data() + done, run, cl);
    } else if (run >= 2) {
      run &= ~1u;
      StoreStereo<K>(ring, carry, mixSum[0].data() + done / 2, mixSum[1].data() + done / 2, run / 2, cl, cr);
    } else {
      // A frame across the ring's end, after an odd writePos.
      const auto l = static_cast<uint16_t>(mixSum[0][done / 2] + cl);
      const auto r = static_cast<uint16_t>(mixSum[1][done / 2] + cr);
      ring[0] = static_cast<uint8_t>(l >> K);
      carry[0] = static_cast<uint8_t>(l >> 8);
      outputRing.bytes[0] = static_cast<uint8_t>(r >> K);
      outputRing.carry[0] = static_cast<uint8_t>(r >> 8);
      run = 2;
    }
    done += run;
  }
}

void StoreScaled(uint16_t bytes, bool stereo) {
  switch (mixShift) {
    case 0: StoreScaledK<0>(bytes, stereo); break;
    case 1: StoreScaledK<1>(bytes, stereo); break;
    case 2: StoreScaledK<2>(bytes, stereo); break;
    default: StoreScaledK<3>(bytes, stereo); break;
  }
}

#endif

}  // namespace

#if MUSIC_OLDER_VARIANT
void PlaceRing(uint16_t segment, uint16_t ringOffset) {
  outputRing.segment = segment;
  outputRing.ringOffset = ringOffset;
  outputRing.bytes = pc::Linear(segment, ringOffset);
  std::memset(outputRing.bytes, 0, kRingBytes);
}

uint16_t RateValueOf(uint16_t rate100) {
  const uint32_t q = rate100 != 0 ? rate100 : 186;
  return static_cast<uint16_t>(std::min<uint32_t>(5 * q + q / 2, 0xFFFF));
}

uint16_t FixedChunkBytes(uint16_t r) {
  const uint32_t half = ((static_cast<uint32_t>(r) * 256 / 703 + 1) & ~1u) * 2;
  return static_cast<uint16_t>(std::min<uint32_t>(half, 0xFFFE));
}
#else
void PlaceRing(uint16_t segment, uint16_t ringOffset, uint16_t carryOffset) {
  outputRing.segment = segment;
  outputRing.ringOffset = ringOffset;
  outputRing.carryOffset = carryOffset;
  outputRing.bytes = pc::Linear(segment, ringOffset);
  outputRing.carry = pc::Linear(segment, carryOffset);
  std::memset(outputRing.bytes, 0, kRingBytes);
  std::memset(outputRing.carry, 0, kRingBytes);
  // A fresh ring starts with a fresh tick.
  tickLeft = 0;
}
#endif

void BuildStepTable() {
#if MUSIC_OLDER_VARIANT
  const uint32_t c = 4 * (198865 / std::max<uint16_t>(rateValue, 1));
  const uint32_t scale = 256;
#else
  const uint32_t c = 5727274 / std::max<uint16_t>(mixRate10, 1);
  const uint32_t scale = 64;
#endif
  for (int p = 0; p < kStepPeriods; ++p) {
    if (p <= 10) {
      stepTable[p] = 0;
      continue;
    }
    const uint32_t q = c * scale / static_cast<uint32_t>(p);
    stepTable[p] = static_cast<uint16_t>(std::min<uint32_t>(q, 65535));
  }
}

#if MUSIC_OLDER_VARIANT
void BuildVolumeTableSigned(uint8_t channelCount) {
  const int n = std::max<int>(channelCount, 1);
  SetRowRule(RowRule::kSigned, static_cast<uint16_t>(n));
  for (int v = 0; v < kVolumeRows; ++v) {
    for (int col = 0; col < 256; ++col) {
      const int s = static_cast<int8_t>(static_cast<uint8_t>(col));
      volumeTable[v][col] = static_cast<uint8_t>(((s * v) >> 6) / n);
    }
  }
}

bool RingHasRoom() {
  uint16_t w = 0;
  uint16_t r = 0;
  {
    pc::InterruptsOff off;
    w = outputRing.writePos.load();
    r = outputRing.readPos.load();
  }
  const uint16_t size = outputRing.chunkBytes.load();
  const bool readInside = r < kRingBytes && static_cast<uint16_t>((r - w) & kRingMask) <= size;
  return size != 0 && !readInside;
}

void FillRing() {
  if (!producerEnabled.load() || !RingHasRoom()) return;
  fillBytes = outputRing.chunkBytes.load();
  SequencerTick();
  currentDriver->RenderTick();
}

void RenderTickMono() {
  const uint16_t bytes = fillBytes;
  MixAll(bytes, false);
  StoreBytes(bytes, 128, 1);
  FinishTick(bytes);
}

void ResetMixer() {
  ForgetLeveledSamples();
  producerEnabled.store(false);
  masterVolume.store(255);
  interruptCount.store(0);
  outputRing.readPos.store(0);
  outputRing.writePos.store(0);
  outputRing.chunkBytes.store(0);
  rateValue = 0;
  fillBytes = 0;
}
#else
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
  SetRowRule(RowRule::kDivided, static_cast<uint16_t>(n));
  for (int v = 0; v < kVolumeRows; ++v) {
    for (int col = 0; col < 256; ++col) volumeTable[v][col] = static_cast<uint8_t>(Contribution(v, col) / n);
  }
  mixShift = 0;
}

void BuildVolumeTableScaled(uint8_t channelCount) {
  const uint8_t n = std::max<uint8_t>(channelCount, 1);
  const uint8_t k = Log2Floor(n);
  const int f = (256 << k) / n;
  SetRowRule(RowRule::kScaled, static_cast<uint16_t>(f));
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
  if (lead == 0 && producerEnabled.load()) pc::CountOutputUnderrun();
  pc::DisableInterrupts();
}

uint64_t pollFoundFull = kRoomUnknown;

void FillRing() {
  pollFoundFull = kRoomUnknown;
  if (!producerEnabled.load()) return;
  if (producerGuard.exchange(true)) return;
  if (!RingHasRoom()) {
    producerGuard.store(false);
    return;
  }
  const bool starting = tickLeft == 0;
  const uint16_t size = starting ? outputRing.chunkBytes.load() : tickLeft;
  const uint16_t part = NextPart(size);
  fillBytes = part;
  tickLeft = static_cast<uint16_t>(size - part);
  tickStart = starting;
  if (starting) SequencerTick();
  currentDriver->RenderTick();
  producerGuard.store(false);
}

uint16_t PassBytes() { return NextPart(tickLeft != 0 ? tickLeft : outputRing.chunkBytes.load()); }

bool RingHasRoom() {
  const uint16_t part = PassBytes();
  const uint16_t w = outputRing.writePos.load();
  const uint16_t r = outputRing.readPos.load();
  const bool readInside = r < kRingBytes && static_cast<uint16_t>((r - w) & kRingMask) < part;
  return part != 0 && !readInside;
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

void RenderTickBlaster() {
  const uint16_t bytes = fillBytes;
  MixAll(bytes, false);
  StoreScaled(bytes, false);
  FinishTick(bytes);
}

void RenderTickDac() { RenderTickBlaster(); }

void RenderTickBlasterPro() {
  const auto bytes = static_cast<uint16_t>(fillBytes & ~1u);
  MixAll(bytes / 2u, true);
  StoreScaled(bytes, true);
  FinishTick(fillBytes);
}

void RenderTickAdlib() {
  const uint16_t bytes = fillBytes;
  MixAll(bytes, false);
  StoreBytes(bytes, 0, 1);
  FinishTick(bytes);
}

void ResetMixer() {
  ForgetLeveledSamples();
  producerEnabled.store(false);
  pollFoundFull = kRoomUnknown;
  producerGuard.store(false);
  masterVolume.store(255);
  interruptCount.store(0);
  outputRing.readPos.store(0);
  outputRing.writePos.store(0);
  outputRing.chunkBytes.store(0);
  mixRate10 = 1860;
  mixShift = 0;
  fillBytes = 0;
  tickLeft = 0;
  tickStart = true;
}
#endif

// In both builds each sample the speaker plays goes into the ring twice, so half as many
// are mixed.
void RenderTickSpeaker() {
  const uint16_t bytes = fillBytes;
  MixAll(bytes / 2u, false);
  StoreBytes(bytes, 0, 2);
  FinishTick(bytes);
}

}  // namespace music::inline MUSIC_BUILD
