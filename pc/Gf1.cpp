#include "Gf1.h"

#include <algorithm>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PortBus.h"

namespace pc {
namespace {

// Elapsed clocks times 617400 outgrow 64 bits after about 3e13 clocks, so the frame arithmetic
// multiplies in 128.
__extension__ typedef unsigned __int128 Wide;

constexpr uint16_t kMixControl = 0x000;
constexpr uint16_t kVoiceSelect = 0x102;
constexpr uint16_t kRegisterSelect = 0x103;
constexpr uint16_t kDataLow = 0x104;
constexpr uint16_t kDataHigh = 0x105;
constexpr uint16_t kDram = 0x107;
// Bound as one range. The offset 0x106 inside it has no register, so it reads 0xFF and ignores
// writes.
constexpr uint16_t kFirstHighPort = kVoiceSelect, kLastHighPort = kDram;

constexpr uint8_t kRegControl = 0x00, kRegFrequency = 0x01, kRegStartHigh = 0x02, kRegStartLow = 0x03,
                  kRegEndHigh = 0x04, kRegEndLow = 0x05, kRegRampRate = 0x06, kRegRampStart = 0x07, kRegRampEnd = 0x08,
                  kRegVolume = 0x09, kRegPositionHigh = 0x0A, kRegPositionLow = 0x0B, kRegPan = 0x0C,
                  kRegRampControl = 0x0D, kRegActiveVoices = 0x0E;
constexpr uint8_t kVoiceRegisters = 0x10;
constexpr uint8_t kRegDmaControl = 0x41, kRegDramLow = 0x43, kRegDramHigh = 0x44, kRegTimerControl = 0x45,
                  kRegSamplingControl = 0x49, kRegReset = 0x4C;
// Added to a voice register's number to read it: the volume, written at 0x09, is read at 0x89.
constexpr uint8_t kReadOffset = 0x80;

constexpr uint8_t kStopped = 0x01, kStop = 0x02, kLoop = 0x08, kDown = 0x40;
constexpr uint32_t kAddressMask = (1u << 20) - 1;
constexpr int kFractionBits = 10;
constexpr uint32_t kPositionMask = (1u << (20 + kFractionBits)) - 1;
constexpr int kMinVoices = 14;
// Bounds Play's two buffers on the stack: 2 * 512 * 8 bytes, 8 KiB, however many frames are due.
constexpr uint32_t kBlockFrames = 512;
constexpr uint8_t kResetActiveRegister = 0xCD;  // 14 voices

// The 16-bit registers; the others are 8 bits wide and sit in the data word's high byte.
bool Wide16(uint8_t reg) {
  switch (reg) {
    case kRegFrequency:
    case kRegStartHigh:
    case kRegStartLow:
    case kRegEndHigh:
    case kRegEndLow:
    case kRegVolume:
    case kRegPositionHigh:
    case kRegPositionLow:
    case kRegDramLow: return true;
    default: return false;
  }
}

// The registers' two halves of an address: bits 19..7 in the high one, bits 6..0 and
// nine fraction bits in the low one. The chip keeps a tenth fraction bit of its own, so
// that the frequency control steps in whole 1/1024 samples.
constexpr int kLowBits = 17;
// Replaces bits 17..29 and keeps the rest. A high half of 1 is 1 << 17, which is address 128 at
// ten fraction bits.
uint32_t WithHigh(uint32_t a, uint16_t v) {
  return (a & ((1u << kLowBits) - 1)) | static_cast<uint32_t>(v & 0x1FFF) << kLowBits;
}
// The shift by one leaves the tenth fraction bit clear, so writing a low half also drops that bit
// of a moving position.
uint32_t WithLow(uint32_t a, uint16_t v) { return (a & ~((1u << kLowBits) - 1)) | static_cast<uint32_t>(v) << 1; }
uint16_t HighOf(uint32_t a) { return static_cast<uint16_t>(a >> kLowBits); }
uint16_t LowOf(uint32_t a) { return static_cast<uint16_t>(a >> 1); }

bool Playing(const Gf1::Voice& v) { return (v.control & (kStopped | kStop)) == 0; }
bool Ramping(const Gf1::Voice& v) { return (v.rampControl & (kStopped | kStop)) == 0; }

// A sample byte at 1/1024 resolution, times a 2^-24 gain, times a pan weight out of 15:
// scaled to 16 bits with a factor of two of headroom for the voices that add up.
constexpr int64_t kOutputDivisor = (int64_t{1} << 24) * 4 * 15 * 2;

// The block's sums are whole numbers held in doubles: a voice adds at most 2^45 a frame (2^17
// for the sample times 2^24 for the gain times 15 for the pan), 32 voices below 2^50, so
// every product and sum is exact and the doubles hold what 64-bit integers would.
// Divided, a quotient lies below 2^20, where the division's rounding error (at most
// 2^-33) is smaller than the distance from a quotient that is not whole to the next
// integer (at least 1 / kOutputDivisor, about 2^-31): truncated, it is the integer
// quotient, and the clamp (or the saturating pack) the output's.
int16_t ToOutput(double sum) {
  return static_cast<int16_t>(
      std::clamp<int64_t>(static_cast<int64_t>(sum / static_cast<double>(kOutputDivisor)), -32768, 32767));
}

// ToOutput for a block's frames, left and right interleaved into `out`.
void ToOutputs(const double* left, const double* right, uint32_t frames, int16_t* out) {
  uint32_t j = 0;
#if defined(__SSE2__)
  const __m128d divisor = _mm_set1_pd(static_cast<double>(kOutputDivisor));
  for (; j + 2 <= frames; j += 2) {
    const __m128d l = _mm_loadu_pd(left + j);
    const __m128d r = _mm_loadu_pd(right + j);
    const __m128i a = _mm_cvttpd_epi32(_mm_div_pd(_mm_unpacklo_pd(l, r), divisor));
    const __m128i b = _mm_cvttpd_epi32(_mm_div_pd(_mm_unpackhi_pd(l, r), divisor));
    const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi64(a, b), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * j), packed);
  }
#endif
  for (; j < frames; ++j) {
    out[2 * j] = ToOutput(left[j]);
    out[2 * j + 1] = ToOutput(right[j]);
  }
}

constexpr uint8_t kSixteen = 0x04, kBidirectional = 0x10, kBackwards = 0x40;

// A position `over` steps past one end of the loop, coming back from it: a plain loop goes
// on from the other end, a two-way one turns round and plays back towards it.
void WrapLoop(Gf1::Voice& v, uint64_t over, bool atEnd) {
  const uint64_t length = v.end > v.start ? v.end - v.start : 0;
  if (length == 0) {  // a loop that is empty or turned round holds the voice at its start
    v.position = v.start;
    return;
  }
  if ((v.control & kBidirectional) == 0) {
    over %= length;
    v.position = static_cast<uint32_t>(atEnd ? v.start + over : v.end - over);
    return;
  }
  over %= 2 * length;
  const bool turned = over < length;  // one turn: back from the end it reached
  const uint64_t along = turned ? over : over - length;
  const bool backwards = atEnd == turned;
  v.position = static_cast<uint32_t>(backwards ? v.end - along : v.start + along);
  v.control = static_cast<uint8_t>(backwards ? v.control | kBackwards : v.control & ~kBackwards);
}

// Moves a playing voice on by `steps` (its frequency times the frames), up or down as its
// direction bit says, through its loop or to a stop at the end it runs towards.
void Advance(Gf1::Voice& v, uint64_t steps) {
  if ((v.control & kBackwards) == 0) {
    const uint64_t p = v.position + steps;
    if (p < v.end) {
      v.position = static_cast<uint32_t>(p & kPositionMask);
    } else if ((v.control & kLoop) == 0) {
      v.position = v.end;
      v.control |= kStopped;
    } else {
      WrapLoop(v, p - v.end, true);
    }
    return;
  }
  if (v.position > v.start && v.position - v.start > steps) {
    v.position = static_cast<uint32_t>(v.position - steps);
  } else if ((v.control & kLoop) == 0) {
    v.position = v.start;
    v.control |= kStopped;
  } else {
    WrapLoop(v, steps - (v.position > v.start ? v.position - v.start : 0), false);
  }
}

// One step of a running ramp: the volume moves by the rate's step towards its bound and
// stops there.
void StepRamp(Gf1::Voice& v) {
  // The shift lines the step up with the 12 volume bits: a rate step of 1 adds 0x10 to the
  // register.
  const int32_t step = (v.rampRate & 0x3F) << 4;
  // Signed and wider than the register, so a step may pass 0 or 0xFFFF before the bound pulls it
  // back. A volume already beyond its bound jumps to it at the first step.
  int32_t volume = v.volume;
  if (v.rampControl & kDown) {
    volume -= step;
    if (volume <= v.rampStart << 8) {
      volume = v.rampStart << 8;
      v.rampControl |= kStopped;
    }
  } else {
    volume += step;
    if (volume >= v.rampEnd << 8) {
      volume = v.rampEnd << 8;
      v.rampControl |= kStopped;
    }
  }
  v.volume = static_cast<uint16_t>(volume);
}

// An 8-bit voice's frames four at a time, as many as `frames` holds whole, each with its
// next position short of the loop's end; returns how many it added. Each sample and the one
// after it go in as a pair of words, weighted by 1024 - fraction and fraction in one
// multiply-add: the same a * 1024 + (b - a) * fraction, exactly.
uint32_t AddFours(const uint8_t* memory, uint32_t& position, uint16_t frequency, double* left, double* right,
                  uint32_t frames, int64_t gainLeft, int64_t gainRight) {
#if defined(__SSE2__)
  const __m128d toLeft = _mm_set1_pd(static_cast<double>(gainLeft));
  const __m128d toRight = _mm_set1_pd(static_cast<double>(gainRight));
  const __m128i steps = _mm_set_epi32(3 * frequency, 2 * frequency, frequency, 0);
  const __m128i fractionMask = _mm_set1_epi32((1 << kFractionBits) - 1);
  const __m128i whole = _mm_set1_epi32(1 << kFractionBits);
  const auto pair = [memory](uint32_t at) -> uint32_t {
    const uint8_t* sample = memory + (at >> kFractionBits);
    return sample[0] | static_cast<uint32_t>(sample[1]) << 8;
  };
  uint32_t p = position;
  __m128i positions = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(p)), steps);
  const __m128i fourSteps = _mm_set1_epi32(4 * frequency);
  uint32_t j = 0;
  for (; j + 4 <= frames; j += 4) {
    const uint32_t p1 = p + frequency, p2 = p1 + frequency, p3 = p2 + frequency;
    const __m128i bytes = _mm_set_epi32(0, 0, static_cast<int32_t>(pair(p2) | pair(p3) << 16),
                                        static_cast<int32_t>(pair(p) | pair(p1) << 16));
    const __m128i samples = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    const __m128i fraction = _mm_and_si128(positions, fractionMask);
    const __m128i weights = _mm_or_si128(_mm_slli_epi32(fraction, 16), _mm_sub_epi32(whole, fraction));
    const __m128i base = _mm_madd_epi16(samples, weights);
    const __m128d first = _mm_cvtepi32_pd(base);
    const __m128d second = _mm_cvtepi32_pd(_mm_shuffle_epi32(base, _MM_SHUFFLE(3, 2, 3, 2)));
    _mm_storeu_pd(left + j, _mm_add_pd(_mm_loadu_pd(left + j), _mm_mul_pd(first, toLeft)));
    _mm_storeu_pd(left + j + 2, _mm_add_pd(_mm_loadu_pd(left + j + 2), _mm_mul_pd(second, toLeft)));
    _mm_storeu_pd(right + j, _mm_add_pd(_mm_loadu_pd(right + j), _mm_mul_pd(first, toRight)));
    _mm_storeu_pd(right + j + 2, _mm_add_pd(_mm_loadu_pd(right + j + 2), _mm_mul_pd(second, toRight)));
    p = p3 + frequency;
    positions = _mm_add_epi32(positions, fourSteps);
  }
  position = p;
  return j;
#else
  (void)memory, (void)position, (void)frequency, (void)left, (void)right, (void)frames, (void)gainLeft, (void)gainRight;
  return 0;
#endif
}

}  // namespace

int64_t Gf1::Gain(uint16_t volume) {
  // The mantissa with its hidden leading one, shifted by the exponent: 0xFFF is just
  // below unity, each exponent step 6 dB, and 0 silence.
  const uint32_t v = volume >> 4;
  if (v == 0) return 0;
  // Volume 0x8000 has exponent 8 and mantissa 0, so 256 << 8 = 65536, or 1/256 of unity. The top
  // value 0xFFF0 gives 511 << 15.
  return static_cast<int64_t>(256 + (v & 0xFF)) << (v >> 8);
}

Gf1::Gf1(const UltrasoundSettings& settings, uint32_t memoryBytes, const Clock& clock, PortBus& bus)
    : settings_(settings),
      clock_(clock),
      bus_(bus),
      memoryBytes_(std::min<uint32_t>(memoryBytes, kAddressMask + 1)),
      memory_(kAddressMask + 2, 0xFF) {
  std::fill_n(memory_.begin(), memoryBytes_, uint8_t{0});
  memory_[kAddressMask + 1] = memory_[0];
  const uint16_t b = settings_.port;
  bus_.Bind(static_cast<uint16_t>(b + kMixControl), static_cast<uint16_t>(b + kMixControl),
            {[](uint16_t) -> uint8_t { return 0xFF; },
             [this](uint16_t, uint8_t v) {
               RenderUpTo(clock_.Now());
               mixControl_ = v;
             },
             {},
             {}});
  bus_.Bind(static_cast<uint16_t>(b + kFirstHighPort), static_cast<uint16_t>(b + kLastHighPort),
            {[this, b](uint16_t port) { return ReadPort(static_cast<uint16_t>(port - b)); },
             [this, b](uint16_t port, uint8_t v) { WritePort(static_cast<uint16_t>(port - b), v); },
             [this, b](uint16_t port) -> uint16_t {
               const auto offset = static_cast<uint16_t>(port - b);
               if (offset == kDataLow) return ReadRegister();
               const uint8_t lo = ReadPort(offset);
               return static_cast<uint16_t>(lo | ReadPort(static_cast<uint16_t>(offset + 1)) << 8);
             },
             [this, b](uint16_t port, uint16_t v) {
               const auto offset = static_cast<uint16_t>(port - b);
               if (offset == kDataLow) {
                 WriteRegister(v, 3);
                 return;
               }
               WritePort(offset, static_cast<uint8_t>(v));
               WritePort(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(v >> 8));
             }});
}

// The bound handlers hold `this`, so they must go with the object, and the bus has to outlive it.
Gf1::~Gf1() {
  const uint16_t b = settings_.port;
  bus_.Unbind(static_cast<uint16_t>(b + kMixControl), static_cast<uint16_t>(b + kMixControl));
  bus_.Unbind(static_cast<uint16_t>(b + kFirstHighPort), static_cast<uint16_t>(b + kLastHighPort));
}

uint8_t Gf1::MemoryAt(uint32_t address) const { return memory_[address & kAddressMask]; }

uint8_t Gf1::ReadPort(uint16_t offset) {
  switch (offset) {
    case kVoiceSelect: return voiceSelect_;
    case kRegisterSelect: return registerSelect_;
    case kDataLow: return static_cast<uint8_t>(ReadRegister());
    case kDataHigh: return static_cast<uint8_t>(ReadRegister() >> 8);
    // No rendering is needed here, because playing never changes card memory.
    case kDram: return MemoryAt(dramAddress_);
    default: return 0xFF;
  }
}

void Gf1::WritePort(uint16_t offset, uint8_t value) {
  switch (offset) {
    case kVoiceSelect: voiceSelect_ = value & 31; break;
    case kRegisterSelect: registerSelect_ = value; break;
    case kDataLow: WriteRegister(value, 1); break;
    case kDataHigh: WriteRegister(static_cast<uint16_t>(value << 8), 2); break;
    case kDram: {
      // A voice may be playing the byte that changes.
      RenderUpTo(clock_.Now());
      const uint32_t a = dramAddress_ & kAddressMask;
      if (a < memoryBytes_) memory_[a] = value;
      if (a == 0) memory_[kAddressMask + 1] = memory_[0];
      break;
    }
    default: break;
  }
}

// Renders first because playing changes positions, volumes and the stopped bits. 8-bit values are
// returned in the high byte, in the form WriteRegister merges with.
uint16_t Gf1::ReadRegister() {
  RenderUpTo(clock_.Now());
  const Voice& v = voices_[voiceSelect_];
  const uint8_t reg = registerSelect_;
  // Voice registers answer at their plain number too, which WriteRegister needs to read back the
  // register it is writing.
  const uint8_t voiceReg = reg >= kReadOffset ? static_cast<uint8_t>(reg - kReadOffset) : reg;
  switch (voiceReg) {
    case kRegControl: return static_cast<uint16_t>(v.control << 8);
    case kRegFrequency: return v.frequency;
    case kRegStartHigh: return HighOf(v.start);
    case kRegStartLow: return LowOf(v.start);
    case kRegEndHigh: return HighOf(v.end);
    case kRegEndLow: return LowOf(v.end);
    case kRegRampRate: return static_cast<uint16_t>(v.rampRate << 8);
    case kRegRampStart: return static_cast<uint16_t>(v.rampStart << 8);
    case kRegRampEnd: return static_cast<uint16_t>(v.rampEnd << 8);
    case kRegVolume: return v.volume;
    case kRegPositionHigh: return HighOf(v.position);
    case kRegPositionLow: return LowOf(v.position);
    case kRegPan: return static_cast<uint16_t>(v.pan << 8);
    case kRegRampControl: return static_cast<uint16_t>(v.rampControl << 8);
    // Gives the byte as written, not the voice count after the lower limit.
    case kRegActiveVoices: return static_cast<uint16_t>(activeRegister_ << 8);
    default: break;
  }
  // These match only their own number, without the read offset: 0xC1 reads 0xFFFF.
  switch (reg) {
    case kRegDmaControl: return static_cast<uint16_t>(dmaControl_ << 8);
    case kRegDramLow: return static_cast<uint16_t>(dramAddress_);
    case kRegDramHigh: return static_cast<uint16_t>((dramAddress_ >> 16) << 8);
    case kRegTimerControl: return static_cast<uint16_t>(timerControl_ << 8);
    case kRegSamplingControl: return static_cast<uint16_t>(samplingControl_ << 8);
    case kRegReset: return static_cast<uint16_t>(reset_ << 8);
    default: return 0xFFFF;
  }
}

void Gf1::WriteRegister(uint16_t value, int bytes) {
  const uint8_t reg = registerSelect_;
  if (reg >= kReadOffset) return;          // a read select takes no writes
  if (bytes == 1 && !Wide16(reg)) return;  // an 8-bit register has no low half
  // Everything played so far was played with the old value.
  RenderUpTo(clock_.Now());
  uint16_t word = value;
  // An 8-bit register is its high byte alone: a write to that half needs no old value.
  if (bytes != 3 && Wide16(reg)) {
    const uint16_t old = ReadRegister();
    word = bytes == 1 ? static_cast<uint16_t>((old & 0xFF00) | (value & 0x00FF))
                      : static_cast<uint16_t>((old & 0x00FF) | (value & 0xFF00));
  }
  const auto high = static_cast<uint8_t>(word >> 8);
  if (reg < kVoiceRegisters) {
    WriteVoiceRegister(voices_[voiceSelect_], reg, word);
  } else {
    switch (reg) {
      case kRegDmaControl: dmaControl_ = high; break;
      case kRegDramLow: dramAddress_ = (dramAddress_ & 0xFF0000u) | word; break;
      case kRegDramHigh: dramAddress_ = (dramAddress_ & 0xFFFFu) | static_cast<uint32_t>(high) << 16; break;
      case kRegTimerControl: timerControl_ = high; break;
      case kRegSamplingControl: samplingControl_ = high; break;
      case kRegReset: {
        const bool wasRunning = Running();
        reset_ = high;
        if (!Running()) {
          Reset();
        } else if (!wasRunning) {
          BeginRun();
        }
        break;
      }
      default: return;
    }
  }
  if (recordWrites) writes.push_back({voiceSelect_, reg, ReadRegister()});
}

void Gf1::WriteVoiceRegister(Voice& v, uint8_t reg, uint16_t word) {
  const auto high = static_cast<uint8_t>(word >> 8);
  switch (reg) {
    case kRegControl:
      v.control = high & 0x7F;
      // A stop request takes effect at once and reads back as stopped. Clearing both bits later
      // starts the voice from wherever its position stands.
      if (v.control & kStop) v.control |= kStopped;
      break;
    case kRegFrequency: v.frequency = word; break;
    case kRegStartHigh: v.start = WithHigh(v.start, word); break;
    case kRegStartLow: v.start = WithLow(v.start, word); break;
    case kRegEndHigh: v.end = WithHigh(v.end, word); break;
    case kRegEndLow: v.end = WithLow(v.end, word); break;
    case kRegRampRate: v.rampRate = high; break;
    case kRegRampStart: v.rampStart = high; break;
    case kRegRampEnd: v.rampEnd = high; break;
    case kRegVolume: v.volume = word; break;
    case kRegPositionHigh: v.position = WithHigh(v.position, word); break;
    case kRegPositionLow: v.position = WithLow(v.position, word); break;
    case kRegPan: v.pan = high & 0x0F; break;
    case kRegRampControl:
      v.rampControl = high & 0x7F;
      if (v.rampControl & kStop) v.rampControl |= kStopped;
      break;
    case kRegActiveVoices: {
      activeRegister_ = high;
      // 0xCD gives 13 + 1 = 14 voices and 0xDF gives 32; fewer than 14 count as 14.
      const int voices = std::max((high & 31) + 1, kMinVoices);
      if (voices != activeVoices_) {
        activeVoices_ = voices;
        // WriteRegister has already played the time so far at the old rate. Writing the same count
        // again keeps the run and its origin.
        if (Running()) BeginRun();
      }
      break;
    }
    default: break;
  }
}

// Card memory, its address, the selects and the mix control survive a reset.
void Gf1::Reset() {
  for (Voice& v : voices_) v = Voice{};
  activeRegister_ = kResetActiveRegister;
  activeVoices_ = kMinVoices;
  dmaControl_ = timerControl_ = samplingControl_ = 0;
  rampClock_ = 0;
  stream.End();
}

// Needs activeVoices_ to be set, as both the frame times and the stream's rate come from it.
// Voices and rampClock_ carry on, so a change of rate does not restart them.
void Gf1::BeginRun() {
  origin_ = clock_.Now();
  framesDone_ = 0;
  nextFrameAt_ = FrameTime(1);
  stream.Begin(origin_, FrameRate(), 2);
}

// Rounds up where FramesBy rounds down, so at the time given here FramesBy already counts the
// frame. Computing from the origin each time keeps rounding errors from adding up.
uint64_t Gf1::FrameTime(uint64_t frame) const {
  const Wide clocks = static_cast<Wide>(frame) * kPitHz * static_cast<uint64_t>(activeVoices_);
  return origin_ + static_cast<uint64_t>((clocks + kGf1Clock - 1) / kGf1Clock);
}

uint64_t Gf1::FramesBy(uint64_t t) const {
  // Also keeps the unsigned difference below from wrapping.
  if (t <= origin_) return 0;
  return static_cast<uint64_t>(static_cast<Wide>(t - origin_) * kGf1Clock /
                               (static_cast<Wide>(kPitHz) * static_cast<uint64_t>(activeVoices_)));
}

void Gf1::RenderUpTo(uint64_t now) {
  // The stored time of the next frame spares repeated accesses within one frame the wide division,
  // and makes nested calls at the same time harmless.
  if (!Running() || now < nextFrameAt_) return;
  const uint64_t due = FramesBy(now);
  if (due > framesDone_) Play(due - framesDone_);
  nextFrameAt_ = FrameTime(framesDone_ + 1);
}

void Gf1::Play(uint64_t frames) {
  double left[kBlockFrames];
  double right[kBlockFrames];
  int16_t out[2 * kBlockFrames];
  const bool audible = Audible();
  while (frames > 0) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(frames, kBlockFrames));
    // Stopped voices add nothing and stay as they are; with all of them stopped, as while
    // samples are uploaded, the block is silence.
    bool any = false;
    for (int i = 0; i < activeVoices_; ++i) {
      Voice& v = voices_[i];
      if (!Playing(v) && !Ramping(v)) continue;
      if (!any) {
        std::fill_n(left, n, 0.0);
        std::fill_n(right, n, 0.0);
        any = true;
      }
      RenderVoice(v, left, right, n);
    }
    if (audible && any) {
      ToOutputs(left, right, n, out);
    } else {
      std::fill_n(out, 2 * n, int16_t{0});
    }
    stream.PushFrames(out, n);
    rampClock_ += n;
    framesDone_ += n;
    frames -= n;
  }
}

// Without a ramp the gain stays, and a voice that stops stays stopped: the frames run until
// it does, with the width and the common step (on, inside the loop) fixed and the voice's
// state in locals, written back where the slow step needs it.
template <bool kSixteenBits>
void Gf1::RenderSteady(Voice& v, double* left, double* right, uint32_t frames, int64_t gain, int64_t panLeft,
                       int64_t panRight) const {
  const uint8_t* memory = memory_.data();
  const auto sample = [&](uint32_t address) -> int32_t {
    if constexpr (kSixteenBits) {
      return Sample16At(address);
    } else {
      return static_cast<int8_t>(memory[address]);  // below 2^20 + 1, the repeated byte 0
    }
  };
  // An 8-bit voice's value is not divided, so its gain and pan go in one factor.
  const int64_t gainLeft = gain * panLeft;
  const int64_t gainRight = gain * panRight;
  const uint32_t end = v.end;
  const uint16_t frequency = v.frequency;
  uint32_t position = v.position;
  bool forwards = (v.control & kBackwards) == 0;
  const auto render = [&](uint32_t j) {
    const uint32_t address = position >> kFractionBits;
    const int32_t fraction = static_cast<int32_t>(position & ((1u << kFractionBits) - 1));
    const int32_t a = sample(address);
    const int32_t b = sample(address + 1);
    const int64_t base = a * (1 << kFractionBits) + (b - a) * fraction;
    if constexpr (kSixteenBits) {
      const int64_t value = base * gain / 256;  // to the 8-bit samples' scale
      left[j] += static_cast<double>(value * panLeft);
      right[j] += static_cast<double>(value * panRight);
    } else {
      left[j] += static_cast<double>(base * gainLeft);
      right[j] += static_cast<double>(base * gainRight);
    }
  };
  uint32_t j = 0;
  while (j < frames) {
    if (forwards && position < end) {
      // The frames whose next position still lies short of the end, all of them for a
      // voice that stands, step without a test (and below 2^30, without the mask).
      const uint64_t clear = frequency == 0 ? frames : (end - 1 - position) / frequency;
      const auto stop = static_cast<uint32_t>(std::min<uint64_t>(frames, j + clear));
      if constexpr (!kSixteenBits)
        j += AddFours(memory, position, frequency, left + j, right + j, stop - j, gainLeft, gainRight);
      for (; j < stop; ++j) {
        render(j);
        position += frequency;
      }
      if (j == frames) break;
    }
    render(j++);
    if (const uint64_t p = static_cast<uint64_t>(position) + frequency; forwards && p < end) {
      position = static_cast<uint32_t>(p & kPositionMask);
    } else {
      v.position = position;
      Advance(v, frequency);
      position = v.position;
      forwards = (v.control & kBackwards) == 0;
      if (!Playing(v)) break;
    }
  }
  v.position = position;
}

void Gf1::RenderVoice(Voice& v, double* left, double* right, uint32_t frames) {
  if (Ramping(v)) {
    RenderRamp(v, left, right, frames);
    return;
  }
  const int64_t gain = Gain(v.volume);
  if (gain == 0) {
    Advance(v, static_cast<uint64_t>(v.frequency) * frames);  // silent: it only moves on
    return;
  }
  const int64_t panLeft = 15 - v.pan;
  const int64_t panRight = v.pan;
  if ((v.control & kSixteen) != 0) {
    RenderSteady<true>(v, left, right, frames, gain, panLeft, panRight);
  } else {
    RenderSteady<false>(v, left, right, frames, gain, panLeft, panRight);
  }
}

void Gf1::RenderRamp(Voice& v, double* left, double* right, uint32_t frames) {
  static constexpr uint32_t kRampDivisor[4] = {1, 8, 64, 512};
  const uint32_t divisor = kRampDivisor[v.rampRate >> 6];
  const int64_t panLeft = 15 - v.pan;
  const int64_t panRight = v.pan;
  int64_t gain = Gain(v.volume);
  for (uint32_t j = 0; j < frames; ++j) {
    if (Playing(v)) {
      const uint32_t address = v.position >> kFractionBits;
      const int32_t fraction = static_cast<int32_t>(v.position & ((1u << kFractionBits) - 1));
      const bool sixteen = (v.control & kSixteen) != 0;
      const int32_t a = sixteen ? Sample16At(address) : SampleAt(address);
      const int32_t b = sixteen ? Sample16At(address + 1) : SampleAt(address + 1);
      int64_t value = (a * (1 << kFractionBits) + (b - a) * fraction) * gain;
      if (sixteen) value /= 256;  // to the 8-bit samples' scale
      left[j] += static_cast<double>(value * panLeft);
      right[j] += static_cast<double>(value * panRight);
      Advance(v, v.frequency);
    }
    if (Ramping(v) && (rampClock_ + j) % divisor == 0) {
      StepRamp(v);
      gain = Gain(v.volume);
    }
  }
}

}  // namespace pc
