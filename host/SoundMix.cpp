#include "SoundMix.h"

#include <algorithm>
#include <deque>
#include <numeric>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {
namespace {

__extension__ typedef unsigned __int128 u128;

// One run of one device, as far as it has been taken from the stream, with the point the
// output has reached in it. That point is kept as an exact fraction, moved by an exact
// step per output frame, so it never drifts from startClock + i / rate.
struct Run {
  uint64_t startClock = 0;
  pc::SoundRate rate;         // as the stream gave it, to tell its pieces apart
  uint64_t num = 0, den = 1;  // the rate in lowest terms
  int channels = 1;
  uint64_t first = 0;   // run index of the sample frame at samples[0]
  uint64_t length = 0;  // run index one past the last sample frame taken
  std::vector<int16_t> samples;
  bool closed = false;      // no more samples will come
  uint64_t startFrame = 0;  // the first output frame at or after startClock

  // Output frame `frame` sits between sample frames `index` and index + 1, at rem / unit.
  bool placed = false;
  uint64_t frame = 0;
  uint64_t index = 0;
  u128 rem = 0, unit = 1;
  uint64_t stepIndex = 0;
  u128 stepRem = 0;
  // Every device's unit fits in 61 bits (den below 2^25); then rem / unit is also held
  // as a double, and the interpolation needs no division at all.
  bool narrow = false;
  double perUnit = 0;  // 1 / unit

  bool Silent() const { return num == 0; }

  void Place(uint64_t k) {
    // Output frame k is at k * kPitHz / kRate clocks; the run's sample position there is
    // (that - startClock) * num / (den * kPitHz).
    unit = u128(SoundMix::kRate) * den * pc::kPitHz;
    const u128 n = (u128(k) * pc::kPitHz - u128(startClock) * SoundMix::kRate) * num;
    index = static_cast<uint64_t>(n / unit);
    rem = n % unit;
    const u128 step = u128(pc::kPitHz) * num;
    stepIndex = static_cast<uint64_t>(step / unit);
    stepRem = step % unit;
    frame = k;
    placed = true;
    narrow = unit < (u128(1) << 61);
    perUnit = 1.0 / static_cast<double>(unit);
  }

  void Step() {
    index += stepIndex;
    rem += stepRem;
    if (rem >= unit) {
      rem -= unit;
      ++index;
    }
    ++frame;
  }

  // Past the last sample frame's own time in a run that has ended.
  bool Finished() const { return closed && index >= length; }

  size_t Available() const { return samples.size() / static_cast<size_t>(channels); }

  int16_t At(size_t local, int channel) const {
    return samples[local * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
  }

  // Linear interpolation, rounded to nearest, between two samples rem / unit apart from a:
  // a + floor((2 (b - a) rem + unit) / (2 unit)).
  int16_t Between(int16_t a, int16_t b) const {
    if (a == b || rem == 0) return a;
    if (narrow) return BetweenNarrow(a, b, static_cast<uint64_t>(rem));
    const u128 ua = static_cast<uint32_t>(a + 32768), ub = static_cast<uint32_t>(b + 32768);
    const u128 v = ((ua * (unit - rem) + ub * rem) * 2 + unit) / (unit * 2);
    return static_cast<int16_t>(static_cast<int32_t>(v) - 32768);
  }

  // Between for a narrow unit, with the remainder r as a 64-bit word. The quotient from
  // doubles is off by at most one (|b - a| r / unit stays below 2^16, its error below
  // 2^-34); the remainder, exact in wrapping 64-bit arithmetic because it lies within
  // (-2 unit, 4 unit), tells which way.
  int16_t BetweenNarrow(int16_t a, int16_t b, uint64_t r) const {
    return BetweenNarrow(a, b, r, static_cast<uint64_t>(unit), perUnit);
  }
  static int16_t BetweenNarrow(int16_t a, int16_t b, uint64_t r, uint64_t u, double per) {
    if (a == b || r == 0) return a;
    const int64_t d = b - a;
    constexpr double kBias = 131072;  // keeps the sum positive, so truncation floors
    auto q = static_cast<int64_t>(static_cast<double>(d) * static_cast<double>(r) * per + (0.5 + kBias)) -
             static_cast<int64_t>(kBias);
    const auto left = static_cast<int64_t>(2 * static_cast<uint64_t>(d) * r + u - 2 * static_cast<uint64_t>(q) * u);
    if (left < 0) --q;
    else if (static_cast<uint64_t>(left) >= 2 * u) ++q;
    return static_cast<int16_t>(a + q);
  }

  // Adds frames from `frame` on, up to `end`, while the point has both its samples at
  // hand and the unit is narrow, with the phase in 64-bit words; the frame it stopped at.
  uint64_t AddInside(uint64_t end, int32_t* lr) {
    if (!narrow || index < first) return frame;
    return channels == 2 ? AddInsideOf<2>(end, lr) : AddInsideOf<1>(end, lr);
  }

  // AddInside for one layout, with the run's constants in locals. For the rounding, r is
  // also taken as a 32-bit fraction of the unit, f = floor(r * floor(2^96 / unit) / 2^64),
  // which is floor(r * 2^32 / unit) or one less (the unit lies between 2^32 and 2^61), so
  // that d * r / unit + 1/2 lies between (d f + 2^31) / 2^32 and (d f + 2^31 + 2 d) / 2^32.
  // Where both have the same floor that floor is the rounded value; only where an integer
  // falls between them (about one frame in 2^15 at full scale) does BetweenNarrow work it
  // out.
  template <int kChannels>
  uint64_t AddInsideOf(uint64_t end, int32_t* lr) {
    const uint64_t last = first + Available();  // one past the last sample frame taken
    const auto u = static_cast<uint64_t>(unit);
    const double per = perUnit;
    const auto step = static_cast<uint64_t>(stepRem);
    const uint64_t whole = stepIndex;
    const uint64_t base = first;
    const auto inverse = static_cast<uint64_t>((u128(1) << 96) / u);
    auto r = static_cast<uint64_t>(rem);
    uint64_t i = index, k = frame;
    const int16_t* s = samples.data();
    const auto between = [&](int16_t a, int16_t b, uint32_t f) -> int16_t {
      const int64_t d = b - a;
      const int64_t low = d * static_cast<int64_t>(f) + (int64_t{1} << 31);
      const int64_t q = low >> 32;
      if (q == (low + 2 * d) >> 32) return static_cast<int16_t>(a + q);
      return BetweenNarrow(a, b, r, u, per);
    };
    while (k < end && i + 1 < last) {
      // As many frames as surely have both their samples at hand: i moves on by whole or
      // whole + 1 a frame.
      const uint64_t n = std::min(end - k, (last - 2 - i) / (whole + 1) + 1);
      for (uint64_t t = 0; t < n; ++t, lr += 2) {
        const int16_t* at = s + kChannels * static_cast<size_t>(i - base);
        const auto f = static_cast<uint32_t>((u128(r) * inverse) >> 64);
        if constexpr (kChannels == 2) {
          // A held sound (silence above all) is common enough to take first.
          if (at[0] == at[2] && at[1] == at[3]) {
            lr[0] += at[0];
            lr[1] += at[1];
          } else if (!AddPairFast(at, f, lr)) {
            lr[0] += between(at[0], at[2], f);
            lr[1] += between(at[1], at[3], f);
          }
        } else {
          const int16_t v = at[0] == at[1] ? at[0] : between(at[0], at[1], f);
          lr[0] += v;
          lr[1] += v;
        }
        i += whole;
        r += step;
        if (r >= u) {
          r -= u;
          ++i;
        }
      }
      k += n;
    }
    index = i;
    rem = r;
    frame = k;
    return k;
  }

  // The fast case of AddInsideOf's rounding for both sides of a stereo frame at once, its
  // samples a, b at `at` (left, right, then the next frame's): false, with nothing added,
  // where either side needs the exact test (and always without SSE2). With D = d + 2^16
  // (unsigned) the products are D f, and d f + 2^31 = D f - 2^16 f + 2^31, kept above zero
  // by 2^48 so that the 64-bit lanes shift as unsigned.
  static bool AddPairFast([[maybe_unused]] const int16_t* at, [[maybe_unused]] uint32_t f,
                          [[maybe_unused]] int32_t* lr) {
#if defined(__SSE2__)
    const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    const __m128i ab = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);  // aL aR bL bR
    const __m128i d = _mm_sub_epi32(_mm_shuffle_epi32(ab, _MM_SHUFFLE(3, 2, 3, 2)), ab);
    const __m128i big = _mm_add_epi32(_mm_shuffle_epi32(d, _MM_SHUFFLE(1, 1, 0, 0)), _mm_set1_epi32(1 << 16));
    const __m128i bigWide = _mm_and_si128(big, _mm_set_epi32(0, -1, 0, -1));
    const auto bias = static_cast<long long>((uint64_t{1} << 48) + (uint64_t{1} << 31) - (uint64_t{f} << 16));
    const __m128i low = _mm_add_epi64(_mm_mul_epu32(big, _mm_set1_epi32(static_cast<int>(f))), _mm_set1_epi64x(bias));
    const __m128i high = _mm_sub_epi64(_mm_add_epi64(low, _mm_add_epi64(bigWide, bigWide)), _mm_set1_epi64x(2 << 16));
    // Each lane's upper half is its floor plus 2^16; both ends must agree on it.
    if ((_mm_movemask_epi8(_mm_cmpeq_epi32(low, high)) & 0xF0F0) != 0xF0F0) return false;
    const __m128i q = _mm_sub_epi32(_mm_shuffle_epi32(low, _MM_SHUFFLE(3, 3, 3, 1)), _mm_set1_epi32(1 << 16));
    const __m128i sum = _mm_add_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lr)), _mm_add_epi32(ab, q));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(lr), sum);
    return true;
#else
    return false;
#endif
  }

  // Adds this run's sound at its present point to one output frame.
  void AddTo(int32_t* lr) const {
    if (index < first || Available() == 0) return;  // samples before the ones taken: not heard
    size_t local = static_cast<size_t>(index - first);
    const size_t available = Available();
    if (local >= available) local = available - 1;  // not rendered yet: the last one holds
    const bool next = local + 1 < available;
    for (int c = 0; c < 2; ++c) {
      const int channel = channels == 1 ? 0 : c;
      const int16_t a = At(local, channel);
      lr[c] += next ? Between(a, At(local + 1, channel)) : a;
    }
  }

  // Drops the sample frames the output has passed, keeping the last one for holding.
  void Trim() {
    if (length == 0) return;
    const uint64_t keep = std::min(index, length - 1);
    if (keep <= first) return;
    const size_t drop = static_cast<size_t>(std::min<uint64_t>(keep - first, Available()));
    if (drop < 4096 && drop * 2 < Available()) return;  // not worth moving yet
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(drop * static_cast<size_t>(channels)));
    first += drop;
  }
};

// The first output frame k with k * kPitHz >= clock * kRate.
uint64_t FrameAtOrAfter(uint64_t clock) {
  const u128 scaled = u128(clock) * SoundMix::kRate;
  return static_cast<uint64_t>((scaled + pc::kPitHz - 1) / pc::kPitHz);
}

}  // namespace

struct SoundMix::Voice {
  pc::SoundSource* source = nullptr;
  std::deque<Run> runs;

  void Take() {
    for (pc::SoundRun& piece : source->stream.Take()) {
      if (!runs.empty()) {
        Run& last = runs.back();
        if (!last.closed && piece.startClock == last.startClock && piece.rate == last.rate &&
            piece.channels == last.channels && piece.firstIndex == last.length) {
          last.samples.insert(last.samples.end(), piece.samples.begin(), piece.samples.end());
          last.length += piece.samples.size() / static_cast<size_t>(last.channels);
          continue;
        }
        last.closed = true;
      }
      Run run;
      run.startClock = piece.startClock;
      run.rate = piece.rate;
      if (piece.rate.num != 0 && piece.rate.den != 0) {
        const uint64_t g = std::gcd(piece.rate.num, piece.rate.den);
        run.num = piece.rate.num / g;
        run.den = piece.rate.den / g;
      }
      run.channels = piece.channels == 2 ? 2 : 1;
      run.first = piece.firstIndex;
      run.samples = std::move(piece.samples);
      run.length = run.first + run.Available();
      run.startFrame = FrameAtOrAfter(piece.startClock);
      runs.push_back(std::move(run));
    }
    if (!source->stream.Open() && !runs.empty()) runs.back().closed = true;
  }

  // Adds output frames [k0, k1) into lr (two values per frame).
  void AddTo(uint64_t k0, uint64_t k1, int32_t* lr) {
    uint64_t k = k0;
    while (k < k1 && !runs.empty()) {
      // A later run that has begun takes the device over.
      if (runs.size() >= 2 && runs[1].startFrame <= k) {
        runs.pop_front();
        continue;
      }
      Run& run = runs.front();
      if (run.Silent() || (run.placed && run.Finished())) {
        if (runs.size() == 1 && !run.closed) return;  // a silent run that is still open
        runs.pop_front();
        continue;
      }
      const uint64_t end = runs.size() >= 2 ? std::min(k1, runs[1].startFrame) : k1;
      if (k < run.startFrame) {
        k = std::min(end, run.startFrame);
        continue;
      }
      if (!run.placed || run.frame != k) run.Place(k);
      while (k < end && !run.Finished()) {
        const uint64_t inside = run.AddInside(end, lr + 2 * (k - k0));
        if (inside > k) {
          k = inside;
          continue;
        }
        run.AddTo(lr + 2 * (k - k0));
        run.Step();
        ++k;
      }
      if (k < end) continue;  // finished: the next pass drops it
      run.Trim();
    }
  }
};

SoundMix::SoundMix(const std::vector<pc::SoundSource*>& sources) : sources_(sources) {}
SoundMix::~SoundMix() = default;

uint64_t SoundMix::FramesBy(uint64_t clock) { return static_cast<uint64_t>(u128(clock) * kRate / pc::kPitHz); }

const std::vector<int16_t>& SoundMix::Mix(uint64_t now) { return MixTo(now > kLagClocks ? now - kLagClocks : 0); }

const std::vector<int16_t>& SoundMix::Flush(uint64_t now) { return MixTo(now); }

void SoundMix::FollowSources() {
  const bool same =
      voices_.size() == sources_.size() &&
      std::equal(sources_.begin(), sources_.end(), voices_.begin(),
                 [](const pc::SoundSource* s, const std::unique_ptr<Voice>& v) { return v->source == s; });
  if (same) return;
  // The voices follow the list as it is now; a source that left takes its state along.
  std::vector<std::unique_ptr<Voice>> voices;
  voices.reserve(sources_.size());
  for (pc::SoundSource* s : sources_) {
    auto found = std::find_if(voices_.begin(), voices_.end(),
                              [s](const std::unique_ptr<Voice>& v) { return v && v->source == s; });
    if (found != voices_.end()) {
      voices.push_back(std::move(*found));
    } else {
      voices.push_back(std::make_unique<Voice>());
      voices.back()->source = s;
    }
  }
  voices_ = std::move(voices);
}

const std::vector<int16_t>& SoundMix::MixTo(uint64_t until) {
  FollowSources();
  for (auto& v : voices_) v->Take();

  const uint64_t target = std::max(frames_, FramesBy(until));
  const size_t count = static_cast<size_t>(target - frames_);
  if (std::all_of(voices_.begin(), voices_.end(), [](const std::unique_ptr<Voice>& v) { return v->runs.empty(); })) {
    // Nothing to hear (the card "none", a card not yet playing): silence, without sums.
    frames_ = target;
    out_.assign(2 * count, 0);
    return out_;
  }
  // The buffers stay from call to call: a run mixes once a frame.
  sum_.assign(2 * count, 0);
  for (auto& v : voices_) v->AddTo(frames_, target, sum_.data());
  frames_ = target;
  out_.resize(sum_.size());
  const int32_t* sum = sum_.data();
  int16_t* out = out_.data();
  size_t i = 0;
#if defined(__SSE2__)
  // The processor's saturating pack is the same clamp, eight values at a time.
  for (; i + 8 <= sum_.size(); i += 8) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(low, high));
  }
#endif
  for (; i < sum_.size(); ++i) out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
  return out_;
}

}  // namespace host
