/*
 * Builds an instrument's waves sample by sample as doubles, filters the result and only then
 * scales it to signed bytes. Synthesise first rejects loops that the waves cannot close, then runs
 * one phase or noise state per wave through Shape or Noise, with Envelope supplying level and
 * pitch. The order matters: the filter needs the whole generated signal, and scaling must see only
 * the samples that are kept.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace songc {
namespace {

// Clamps to the first and last point outside the envelope. Points must be in ascending time.
// Reaching point i means t is past point i - 1, so the divisor is never zero. With points 0:0 and
// 100:1, t = 25 gives 0.25.
double Envelope(const std::vector<EnvPoint>& env, double fallback, uint32_t t) {
  if (env.empty()) return fallback;
  if (t <= env.front().time) return env.front().value;
  for (size_t i = 1; i < env.size(); ++i) {
    if (t <= env[i].time) {
      const EnvPoint& a = env[i - 1];
      const EnvPoint& b = env[i];
      const double f = static_cast<double>(t - a.time) / static_cast<double>(b.time - a.time);
      return a.value + (b.value - a.value) * f;
    }
  }
  return env.back().value;
}

// xorshift32: the same seed gives the same noise on every machine.
struct Noise {
  // Must start nonzero: zero maps to itself and would give a constant -1.
  uint32_t state;
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

double Shape(const Wave& w, double phase) {
  switch (w.kind) {
    case WaveKind::Sine: return std::sin(2.0 * std::numbers::pi * phase);
    case WaveKind::Square: {
      const double duty = w.pulse / 100.0;
      // Centred so that a narrow pulse carries no constant offset.
      return (phase < duty ? 1.0 : -1.0) - (2.0 * duty - 1.0);
    }
    case WaveKind::Saw: return 2.0 * phase - 1.0;
    case WaveKind::Triangle: return phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
    case WaveKind::Noise: return 0.0;
  }
  return 0.0;
}

// Saw and triangle start mid-rise so that every tonal wave begins at zero.
double StartPhase(WaveKind kind) {
  switch (kind) {
    case WaveKind::Saw: return 0.5;
    case WaveKind::Triangle: return 0.25;
    default: return 0.0;
  }
}

}  // namespace

bool Synthesise(const Instrument& ins, std::vector<int8_t>& data, std::string& why) {
  const uint32_t length = ins.length;
  const bool looped = ins.loopStart.has_value();
  // Without a loop this equals length, so loopLength is 0 and the envelope clamp and final copy
  // below change nothing.
  const uint32_t loopStart = looped ? *ins.loopStart : length;
  const uint32_t loopLength = length - loopStart;

  if (looped) {
    const double factor = std::pow(2.0, Envelope(ins.pitch, 0.0, loopStart) / 12.0);
    for (const Wave& w : ins.waves) {
      if (w.kind == WaveKind::Noise) {
        why = "a looped sample cannot hold noise (it would click at every pass)";
        return false;
      }
      // A loop of 64 with cycle 32, mul 1 and no pitch shift holds 2 cycles; 12 semitones up makes
      // it 4.
      const double cycles = loopLength * w.mul * factor / ins.cycle;
      if (std::fabs(cycles - std::round(cycles)) > 1e-6 || std::round(cycles) < 1) {
        std::ostringstream s;
        s << "the loop of " << loopLength << " bytes holds " << cycles << " cycles of a wave with mul " << w.mul
          << "; it must hold a whole number";
        why = s.str();
        return false;
      }
    }
  }

  // A looped sample is generated one loop further and keeps the second pass, by which
  // time the filter has settled into the loop's steady state.
  const uint32_t total = looped ? loopStart + 2 * loopLength : length;
  std::vector<double> signal(total);
  std::vector<double> phases;
  std::vector<Noise> noises;
  for (const Wave& w : ins.waves) {
    phases.push_back(StartPhase(w.kind));
    noises.push_back(Noise{w.seed});
  }
  for (uint32_t i = 0; i < total; ++i) {
    // Holding t at the loop start keeps the step constant through the loop, as the cycle check
    // assumed.
    const uint32_t t = std::min(i, loopStart);
    const double amp = Envelope(ins.amp, 1.0, t);
    const double step = std::pow(2.0, Envelope(ins.pitch, 0.0, t) / 12.0) / ins.cycle;
    double sum = 0.0;
    for (size_t k = 0; k < ins.waves.size(); ++k) {
      const Wave& w = ins.waves[k];
      if (w.kind == WaveKind::Noise) {
        sum += w.level * noises[k].Next();
        continue;
      }
      sum += w.level * Shape(w, phases[k]);
      phases[k] += step * w.mul;
      // Shape expects a phase in 0..1. Accumulating it, not deriving it from i, keeps the wave
      // continuous while the pitch moves.
      phases[k] -= std::floor(phases[k]);
    }
    signal[i] = sum * amp;
  }

  if (ins.filter != FilterKind::None) {
    const double alpha = 1.0 - std::exp(-2.0 * std::numbers::pi * ins.cutoff / ins.rate);
    for (int pass = 0; pass < ins.poles; ++pass) {
      // Each pole is another run over the signal, starting from rest.
      double low = 0.0;
      for (double& x : signal) {
        low += alpha * (x - low);
        x = ins.filter == FilterKind::Lowpass ? low : x - low;
      }
    }
  }

  std::vector<double> out(length);
  // With length 100 and loop start 36, out[36] comes from signal[100], the start of the second
  // pass.
  for (uint32_t i = 0; i < length; ++i) out[i] = signal[i < loopStart ? i : i + loopLength];

  double maxAbs = 0.0;
  for (double x : out) maxAbs = std::max(maxAbs, std::fabs(x));
  // Silence gets scale 0 instead of a division by zero. Peak 0.9 puts the largest value at 114.3,
  // stored as 114.
  const double scale = maxAbs > 0.0 ? ins.peak * 127.0 / maxAbs : 0.0;
  data.resize(length);
  for (uint32_t i = 0; i < length; ++i) {
    const long v = std::lround(out[i] * scale);
    data[i] = static_cast<int8_t>(std::clamp<long>(v, -128, 127));
  }
  return true;
}

}  // namespace songc
