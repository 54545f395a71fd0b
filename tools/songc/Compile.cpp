/*
 * Turns a score's text into the bytes of a tracker module. CompileScore parses the text, checks
 * the pattern count, and then measures and synthesises each defined instrument into the vector of
 * its slot. WriteModule then lays everything out in file order: title, sample headers, order
 * table, layout tag, patterns, sample data. It checks nothing itself and relies on the parser
 * having refused empty order lists, pattern gaps and undefined samples.
 */
#include "Compile.h"

#include <algorithm>

#include "Synth.h"

namespace songc {

// Twelve semitones to a row, one row per octave: C-3 is entry 3 * 12 + 0 = 36, period 856.
const uint16_t kPeriods[96] = {6848, 6464, 6096, 5760, 5424, 5120, 4832, 4560, 4304, 4064, 3840, 3624,  //
                               3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812,  //
                               1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1082, 1016, 960,  906,   //
                               856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480,  453,   //
                               428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,  226,   //
                               214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,   //
                               107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,   56,    //
                               53,   50,   47,   45,   42,   40,   37,   35,   33,   31,   30,   28};

namespace {

// High byte first, whatever the host's byte order: 856 (0x358) becomes 03 58.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Pads with zeros or cuts to exactly `size` bytes, since the fields after it are found by fixed
// offsets.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

}  // namespace

std::vector<uint8_t> WriteModule(const Score& score, const std::vector<std::vector<int8_t>>& samples) {
  std::vector<uint8_t> out;
  PutText(out, score.title, 20);
  for (int s = 0; s < score.sampleSlots; ++s) {
    const Instrument& ins = score.instruments[s];
    // An undefined slot still gets its full 30-byte header, with a length of zero, so that later
    // fields keep their places.
    const size_t bytes = ins.defined ? samples[s].size() : 0;
    PutText(out, ins.defined ? ins.name : std::string(), 22);
    Put16(out, static_cast<uint32_t>(bytes / 2));
    // Keeps the low four bits as a signed nibble: -1 is stored as 15, -8 as 8.
    out.push_back(static_cast<uint8_t>(ins.finetune & 15));
    out.push_back(static_cast<uint8_t>(ins.defined ? ins.volume : 0));
    if (ins.defined && ins.loopStart) {
      // Start and length are in words: a 1000-byte sample looping from byte 200 gets 100 and 400.
      Put16(out, *ins.loopStart / 2);
      Put16(out, static_cast<uint32_t>((bytes - *ins.loopStart) / 2));
    } else {
      // A repeat of one word is the customary "no loop".
      Put16(out, 0);
      Put16(out, 1);
    }
  }
  out.push_back(static_cast<uint8_t>(score.order.size()));
  // Players of the 31-sample layout read 127 here as "no restart"; older 15-sample
  // players take the byte as a tempo and expect 120.
  out.push_back(score.layout == Layout::Fifteen ? 120 : 127);
  for (size_t i = 0; i < 128; ++i) out.push_back(i < score.order.size() ? score.order[i] : 0);
  switch (score.layout) {
    case Layout::MK: PutText(out, "M.K.", 4); break;
    case Layout::SixChn: PutText(out, "6CHN", 4); break;
    case Layout::EightChn: PutText(out, "8CHN", 4); break;
    case Layout::Fifteen: break;
  }
  // Needs a non-empty order list. An order of 0, 2, 1 gives three patterns.
  const int patternCount = 1 + *std::max_element(score.order.begin(), score.order.end());
  for (int p = 0; p < patternCount; ++p) {
    for (const Cell& c : score.patterns[p].cells) {
      // The note byte has the octave in its high nibble: F#4 is 0x46, entry 4 * 12 + 6 = 54,
      // period 302.
      const uint32_t period = c.note ? kPeriods[(c.note >> 4) * 12 + (c.note & 15)] : 0;
      // The sample number is split around the period. Sample 18 (0x12) with period 856 and effect
      // A0F gives 13 58 2A 0F.
      out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | (period >> 8)));
      out.push_back(static_cast<uint8_t>(period));
      out.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
      out.push_back(c.param);
    }
  }
  // The data follows in slot order without separators, so a reader finds each sample by adding up
  // the header lengths.
  for (int s = 0; s < score.sampleSlots; ++s)
    if (score.instruments[s].defined)
      for (int8_t v : samples[s]) out.push_back(static_cast<uint8_t>(v));
  return out;
}

bool CompileScore(const std::string& text, const std::string& fileName, const Limits& limits,
                  std::vector<uint8_t>& module, std::string& error) {
  Score score;
  if (!ParseScore(text, fileName, score, error)) return false;
  auto fail = [&](int line, const std::string& what) {
    error = fileName + ":" + std::to_string(line) + ": " + what;
    return false;
  };
  const int patternCount = 1 + *std::max_element(score.order.begin(), score.order.end());
  if (patternCount > limits.maxPatterns)
    return fail(score.orderLine, "the order list uses " + std::to_string(patternCount) + " patterns, at most " +
                                     std::to_string(limits.maxPatterns) + " are allowed");
  // Has an entry for undefined slots as well, so that one index serves both instruments and
  // samples.
  std::vector<std::vector<int8_t>> samples(static_cast<size_t>(score.sampleSlots));
  for (int s = 0; s < score.sampleSlots; ++s) {
    const Instrument& ins = score.instruments[s];
    if (!ins.defined) continue;
    if (static_cast<int>(ins.length / 2) > limits.maxSampleWords)
      return fail(ins.line, "sample is " + std::to_string(ins.length / 2) + " words long, at most " +
                                std::to_string(limits.maxSampleWords) + " are allowed");
    std::string why;
    // A synthesis error points at the loop statement if the sample has one, otherwise at the line
    // that opened the sample.
    if (!Synthesise(ins, samples[s], why)) return fail(ins.loopLine ? ins.loopLine : ins.line, why);
  }
  module = WriteModule(score, samples);
  return true;
}

}  // namespace songc
