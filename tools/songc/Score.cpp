/*
 * Reads a score line by line into a Score and stops at the first error, reported as file, line and
 * reason. Run cuts the comment, splits the line into words and hands it to the handler for the
 * block that is open: top level, sample or pattern. Opening a block points current_ or pattern_ at
 * its entry in the score, and its "end" clears that pointer. Rules that depend on several lines
 * wait until a sample closes or the text ends, because settings may come in any order and a
 * pattern may use a sample defined further down.
 */
#include "Score.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace songc {
namespace {

// `text` comes without its quotation marks, so `quoted` is what tells a name such as "end" from
// the bare word.
struct Token {
  std::string text;
  bool quoted = false;
};

// A '#' that begins a word starts a comment; inside a word it is a sharp (F#3).
std::string StripComment(const std::string& line) {
  // Tracks whether the scan is inside quotes, so the title "Tune #1" keeps its '#'. In "F#3 01 000
  // # lead" only the second '#' follows a space, and the line is cut there.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
      return line.substr(0, i);
  }
  return line;
}

// Splits a line without its comment into words. Returns false on an unterminated quote.
bool Tokenize(const std::string& line, std::vector<Token>& tokens) {
  // The caller passes the same vector for each line, so the words of the line before must go
  // first.
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // A quote ends the word before it even without a space, and "" gives an empty quoted token
    // rather than none.
    if (c == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      tokens.push_back({line.substr(i + 1, end - i - 1), true});
      i = end + 1;
      continue;
    }
    // The first character is neither a space nor a quote here, so the word has at least one
    // character and the outer loop moves on.
    size_t end = i;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '"') ++end;
    tokens.push_back({line.substr(i, end - i), false});
    i = end;
  }
  return true;
}

// Succeeds only when the whole string is a number that fits a long; "12x" and an empty string
// fail. from_chars accepts a minus sign but no plus, hence the skip.
bool ParseInt(const std::string& s, long& value, int base = 10) {
  if (s.empty()) return false;
  const char* first = s.data();
  if (*first == '+') ++first;
  const char* last = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(first, last, value, base);
  return ec == std::errc() && ptr == last;
}

// strtod also reads "inf" and "nan". Those are refused here, because a NaN would pass the callers'
// range checks: it is neither below the lower bound nor above the upper.
bool ParseReal(const std::string& s, double& value) {
  if (s.empty()) return false;
  char* end = nullptr;
  value = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(value);
}

// Bytes from 0x80 up fail on either kind of platform: as negative values where char is signed, as
// values above 0x7E where it is not.
bool IsPrintable(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// A name's position is its semitone within the octave. Each has two characters, the length
// ParseNote cuts from a note; there are no flats.
constexpr const char* kNoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

// Holds the reading position and the open block for one pass over a text. Each handler returns
// false once it has set the error, and Run then stops, so no handler has to restore state after a
// failure.
class Parser {
public:
  Parser(const std::string& fileName, Score& score, std::string& error)
      : fileName_(fileName),
        score_(score),
        error_(error) {}

  bool Run(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      // Counted before blank lines are skipped, so that messages give the line an editor shows.
      ++lineNo_;
      // getline removes only the line feed; this takes the carriage return of files with CRLF line
      // ends.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line = StripComment(line);
      if (!Tokenize(line, tokens_)) return Fail("unterminated quoted text");
      if (tokens_.empty()) continue;
      // A top-level keyword inside a block means its "end" was forgotten. Catching it here names
      // the block's opening line, where the block's own handler would only call the word unknown.
      if (block_ != Block::None && !tokens_[0].quoted && IsStatement(Word(0)))
        return Fail(std::string(block_ == Block::Pattern ? "pattern" : "sample") + " block of line " +
                    std::to_string(blockLine_) + " is not closed with 'end'");
      // PatternLine also needs the line itself, because cells are divided by '|' and the word list
      // no longer shows where a cell ends.
      const bool ok = block_ == Block::Instrument ? InstrumentLine()
                      : block_ == Block::Pattern  ? PatternLine(line)
                                                  : TopLine();
      if (!ok) return false;
    }
    // At the end of the text the last line says little, so the error points at the line that
    // opened the block.
    if (block_ == Block::Instrument) return FailAt(blockLine_, "sample block is not closed with 'end'");
    if (block_ == Block::Pattern) return FailAt(blockLine_, "pattern block is not closed with 'end'");
    return Finish();
  }

private:
  enum class Block { None, Instrument, Pattern };

  bool Fail(const std::string& what) { return FailAt(lineNo_, what); }
  bool FailAt(int line, const std::string& what) {
    error_ = fileName_ + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  // Does not check `i`; handlers test the number of tokens before they ask for a word beyond the
  // first.
  const std::string& Word(size_t i) const { return tokens_[i].text; }

  static bool IsStatement(const std::string& w) {
    return w == "title" || w == "layout" || w == "sample" || w == "pattern" || w == "order";
  }

  bool ExpectCount(size_t n, const char* usage) {
    if (tokens_.size() != n) return Fail(std::string("expected: ") + usage);
    return true;
  }

  // Both bounds are included. After a failure `value` may hold the number that was out of range,
  // so callers use it only on success.
  bool IntArg(size_t i, long lo, long hi, const char* what, long& value) {
    if (!ParseInt(Word(i), value) || value < lo || value > hi)
      return Fail(std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                  std::to_string(hi) + ", not '" + Word(i) + "'");
    return true;
  }

  bool RealArg(size_t i, double lo, double hi, const char* what, double& value) {
    if (!ParseReal(Word(i), value) || value < lo || value > hi) {
      // A stream prints the bounds briefly, 64 rather than the 64.000000 of std::to_string.
      std::ostringstream s;
      s << what << " must be a number from " << lo << " to " << hi << ", not '" << Word(i) << "'";
      return Fail(s.str());
    }
    return true;
  }

  bool TopLine() {
    const std::string& key = Word(0);
    if (key == "title") {
      if (score_.hasTitle) return Fail("title given twice");
      if (tokens_.size() != 2 || !tokens_[1].quoted) return Fail("expected: title \"text\"");
      if (Word(1).size() > 20) return Fail("title is longer than 20 characters");
      if (!IsPrintable(Word(1))) return Fail("title holds characters that are not printable ASCII");
      score_.title = Word(1);
      score_.hasTitle = true;
      return true;
    }
    if (key == "layout") {
      // A second layout could change the channel count after patterns were sized for the first.
      if (score_.hasLayout) return Fail("layout given twice");
      if (!ExpectCount(2, "layout M.K. | 6CHN | 8CHN | 15")) return false;
      const std::string& v = Word(1);
      if (v == "M.K.") {
        score_.layout = Layout::MK;
        score_.channels = 4;
      } else if (v == "6CHN") {
        score_.layout = Layout::SixChn;
        score_.channels = 6;
      } else if (v == "8CHN") {
        score_.layout = Layout::EightChn;
        score_.channels = 8;
      } else if (v == "15") {
        score_.layout = Layout::Fifteen;
        score_.channels = 4;
        // Only this layout changes the number of slots; the others keep the count a fresh Score
        // starts with.
        score_.sampleSlots = 15;
      } else {
        return Fail("unknown layout '" + v + "' (M.K., 6CHN, 8CHN or 15)");
      }
      score_.hasLayout = true;
      return true;
    }
    // The layout sets the number of channels, which sizes a pattern's cells, and the number of
    // slots, which limits sample numbers.
    if ((key == "sample" || key == "pattern") && !score_.hasLayout)
      return Fail("layout must come before the first sample and pattern");
    if (key == "sample") {
      if (tokens_.size() != 3 || !tokens_[2].quoted) return Fail("expected: sample NN \"name\"");
      long n = 0;
      if (!IntArg(1, 1, score_.sampleSlots, "sample number", n)) return false;
      // Samples are numbered from 1 in the text and from 0 in the array: sample 01 is
      // instruments[0].
      Instrument& ins = score_.instruments[n - 1];
      if (ins.defined) return Fail("sample " + Word(1) + " is already defined at line " + std::to_string(ins.line));
      if (Word(2).size() > 22) return Fail("sample name is longer than 22 characters");
      if (!IsPrintable(Word(2))) return Fail("sample name holds characters that are not printable ASCII");
      ins = Instrument{};
      ins.defined = true;
      ins.line = lineNo_;
      ins.name = Word(2);
      current_ = &ins;
      block_ = Block::Instrument;
      blockLine_ = lineNo_;
      return true;
    }
    if (key == "pattern") {
      if (!ExpectCount(2, "pattern NN")) return false;
      long n = 0;
      if (!IntArg(1, 0, 127, "pattern number", n)) return false;
      Pattern& p = score_.patterns[n];
      if (p.defined) return Fail("pattern " + Word(1) + " is already defined at line " + std::to_string(p.line));
      p.defined = true;
      p.line = lineNo_;
      // All rows exist as empty cells from the start, so rows the text skips need no further work.
      // With 64 rows, six channels take 384 cells.
      p.cells.assign(static_cast<size_t>(kRows * score_.channels), Cell{});
      // Zero marks a row that no source line has filled.
      p.rowLines.assign(kRows, 0);
      pattern_ = &p;
      nextRow_ = 0;
      block_ = Block::Pattern;
      blockLine_ = lineNo_;
      return true;
    }
    if (key == "order") {
      if (tokens_.size() < 2) return Fail("expected: order NN NN ...");
      // The order may be spread over several statements, which add to one list; errors about the
      // list as a whole point at the first of them.
      if (score_.orderLine == 0) score_.orderLine = lineNo_;
      for (size_t i = 1; i < tokens_.size(); ++i) {
        long n = 0;
        if (!IntArg(i, 0, 127, "pattern number in the order list", n)) return false;
        // Tested before the append, so exactly 128 positions are accepted, as many as the module's
        // order table has.
        if (score_.order.size() == 128) return Fail("order list is longer than 128 positions");
        score_.order.push_back(static_cast<uint8_t>(n));
      }
      return true;
    }
    if (key == "end") return Fail("'end' without an open sample or pattern block");
    return Fail("unknown statement '" + key + "'");
  }

  // Reads points such as "0:1 400:0.5 900:0" into `env`. Values may equal `lo` or `hi`. Points are
  // stored as they are read, so a failure leaves the earlier ones in place, but it also ends the
  // parse.
  bool EnvelopeArgs(std::vector<EnvPoint>& env, double lo, double hi, const char* what) {
    if (!env.empty()) return Fail(std::string(what) + " envelope given twice");
    if (tokens_.size() < 2) return Fail(std::string("expected: ") + what + " TIME:VALUE ...");
    for (size_t i = 1; i < tokens_.size(); ++i) {
      const std::string& w = Word(i);
      const size_t colon = w.find(':');
      long t = 0;
      double v = 0;
      // The test for a missing colon must come first, since both substr calls depend on its
      // position.
      if (colon == std::string::npos || !ParseInt(w.substr(0, colon), t) || t < 0 || t > 65535 ||
          !ParseReal(w.substr(colon + 1), v))
        return Fail(std::string(what) + " point must be TIME:VALUE, not '" + w + "'");
      if (v < lo || v > hi) {
        std::ostringstream s;
        s << what << " value " << v << " is outside " << lo << " to " << hi;
        return Fail(s.str());
      }
      // Equal times are refused too, so no two points of an envelope share a time.
      if (!env.empty() && static_cast<uint32_t>(t) <= env.back().time)
        return Fail(std::string(what) + " point times must rise");
      env.push_back({static_cast<uint32_t>(t), v});
    }
    return true;
  }

  // Handles one setting of the open sample. A repeated plain setting such as rate replaces the
  // earlier value, a repeated wave adds another one, and a repeated envelope is an error.
  bool InstrumentLine() {
    Instrument& ins = *current_;
    const std::string& key = Word(0);
    if (key == "end") {
      if (!ExpectCount(1, "end")) return false;
      return CloseInstrument();
    }
    if (key == "length") {
      if (!ExpectCount(2, "length BYTES")) return false;
      long n = 0;
      // 65534 is the largest even number that fits 16 bits.
      if (!IntArg(1, 2, 65534, "length", n)) return false;
      if (n % 2 != 0) return Fail("length must be even (samples are stored in words)");
      ins.length = static_cast<uint32_t>(n);
      return true;
    }
    if (key == "rate") {
      if (!ExpectCount(2, "rate HZ")) return false;
      return RealArg(1, 1000, 100000, "rate", ins.rate);
    }
    if (key == "cycle") {
      if (!ExpectCount(2, "cycle SAMPLES")) return false;
      return RealArg(1, 2, 65534, "cycle", ins.cycle);
    }
    if (key == "wave") {
      // The keyword and kind are two tokens and each option adds a name and a value, so a complete
      // line has an even count: "wave sine mul" has three and is refused.
      if (tokens_.size() < 2 || tokens_.size() % 2 != 0)
        return Fail("expected: wave KIND [mul M] [level L] [pulse P] [seed S]");
      Wave w;
      const std::string& kind = Word(1);
      if (kind == "sine") w.kind = WaveKind::Sine;
      else if (kind == "square") w.kind = WaveKind::Square;
      else if (kind == "saw") w.kind = WaveKind::Saw;
      else if (kind == "triangle") w.kind = WaveKind::Triangle;
      else if (kind == "noise") w.kind = WaveKind::Noise;
      else return Fail("unknown wave '" + kind + "' (sine, square, saw, triangle or noise)");
      // The even count checked above guarantees a value at i + 1.
      for (size_t i = 2; i < tokens_.size(); i += 2) {
        const std::string& opt = Word(i);
        bool ok = true;
        if (opt == "mul") {
          ok = RealArg(i + 1, 0.001, 64, "mul", w.mul);
        } else if (opt == "level") {
          ok = RealArg(i + 1, -1, 1, "level", w.level);
        } else if (opt == "pulse") {
          // Possible here because the kind comes before the options and is already known.
          if (w.kind != WaveKind::Square) return Fail("pulse applies to square waves only");
          ok = RealArg(i + 1, 1, 99, "pulse", w.pulse);
        } else if (opt == "seed") {
          if (w.kind != WaveKind::Noise) return Fail("seed applies to noise only");
          long s = 0;
          ok = IntArg(i + 1, 1, 0x7FFFFFFF, "seed", s);
          // Runs even if the seed was bad, but `w` is then dropped by the check below without
          // reaching the sample.
          w.seed = static_cast<uint32_t>(s);
        } else {
          return Fail("unknown wave option '" + opt + "' (mul, level, pulse, seed)");
        }
        if (!ok) return false;
      }
      ins.waves.push_back(w);
      return true;
    }
    if (key == "amp") return EnvelopeArgs(ins.amp, 0, 1, "amp");
    if (key == "pitch") return EnvelopeArgs(ins.pitch, -48, 48, "pitch");
    if (key == "filter") {
      if (tokens_.size() != 3 && tokens_.size() != 5) return Fail("expected: filter lowpass|highpass HZ [poles 1|2]");
      if (Word(1) == "lowpass") ins.filter = FilterKind::Lowpass;
      else if (Word(1) == "highpass") ins.filter = FilterKind::Highpass;
      else return Fail("unknown filter '" + Word(1) + "' (lowpass or highpass)");
      // Only a fixed range is checked here; the limit of half the sample's rate has to wait for
      // "end", as a rate line may still follow.
      if (!RealArg(2, 1, 50000, "cutoff", ins.cutoff)) return false;
      ins.filterLine = lineNo_;
      if (tokens_.size() == 5) {
        if (Word(3) != "poles") return Fail("unknown filter option '" + Word(3) + "' (poles)");
        long p = 0;
        if (!IntArg(4, 1, 2, "poles", p)) return false;
        ins.poles = static_cast<int>(p);
      }
      return true;
    }
    if (key == "loop") {
      if (!ExpectCount(2, "loop START (the loop runs to the end of the sample)")) return false;
      long n = 0;
      // Whether the loop fits the sample is decided at "end", because the length may not be known
      // yet.
      if (!IntArg(1, 0, 65532, "loop start", n)) return false;
      if (n % 2 != 0) return Fail("loop start must be even (loops are stored in words)");
      ins.loopStart = static_cast<uint32_t>(n);
      ins.loopLine = lineNo_;
      return true;
    }
    if (key == "volume") {
      if (!ExpectCount(2, "volume 0..64")) return false;
      long v = 0;
      if (!IntArg(1, 0, 64, "volume", v)) return false;
      ins.volume = static_cast<int>(v);
      return true;
    }
    if (key == "finetune") {
      if (!ExpectCount(2, "finetune -8..7")) return false;
      long v = 0;
      if (!IntArg(1, -8, 7, "finetune", v)) return false;
      ins.finetune = static_cast<int>(v);
      return true;
    }
    if (key == "peak") {
      if (!ExpectCount(2, "peak 0..1")) return false;
      return RealArg(1, 0.01, 1, "peak", ins.peak);
    }
    return Fail("unknown sample setting '" + key + "'");
  }

  // Checks what depends on several settings, now that all of them have been read, and closes the
  // block only if they agree. Errors about the filter or loop point back at their own lines, the
  // others at the "end" line.
  bool CloseInstrument() {
    Instrument& ins = *current_;
    // The length statement accepts nothing below 2, so zero means it was not given.
    if (ins.length == 0) return Fail("sample " + ins.name + " has no length");
    if (ins.waves.empty()) return Fail("sample " + ins.name + " has no wave");
    // With a rate of 8000, a cutoff of 4000 passes and 5000 is refused.
    if (ins.filter != FilterKind::None && ins.cutoff > ins.rate / 2)
      return FailAt(ins.filterLine, "cutoff lies above half the sample's rate of " +
                                        std::to_string(static_cast<int>(ins.rate)) + " Hz");
    if (ins.loopStart) {
      // For a length of 1000 the last start allowed is 996, which leaves a loop of two words.
      if (*ins.loopStart + 4 > ins.length)
        return FailAt(ins.loopLine, "loop must start at least 4 bytes before the end of the sample");
    }
    block_ = Block::None;
    current_ = nullptr;
    return true;
  }

  // Packs the octave into the high nibble and the semitone into the low one: F#4 becomes 4 * 16 +
  // 6 = 0x46. WriteModule takes the two apart again to find the period. Names must match exactly,
  // so lower case is refused.
  bool ParseNote(const std::string& w, uint8_t& note) {
    if (w == "---") {
      note = 0;
      return true;
    }
    if (w.size() != 3) return Fail("note must look like C-3 or F#4 or ---, not '" + w + "'");
    const std::string name = w.substr(0, 2);
    // Stays -1 when no name matches, which the next check turns into an error.
    int semi = -1;
    for (int k = 0; k < 12; ++k)
      if (name == kNoteNames[k]) semi = k;
    if (semi < 0 || w[2] < '0' || w[2] > '7')
      return Fail("note must look like C-3 or F#4 or --- (octave 0..7), not '" + w + "'");
    note = static_cast<uint8_t>((w[2] - '0') * 16 + semi);
    return true;
  }

  // Splits on white space, so cells may be padded to line up in columns. All three parts are
  // required even when nothing plays; a blank cell is an error.
  bool ParseCell(const std::string& text, Cell& cell) {
    std::istringstream in(text);
    std::vector<std::string> parts;
    std::string p;
    while (in >> p) parts.push_back(p);
    if (parts.size() != 3)
      return Fail("a cell is NOTE SAMPLE EFFECT, such as 'C-3 01 A0F' or '--- .. 000', not '" + text + "'");
    if (!ParseNote(parts[0], cell.note)) return false;
    // Zero stands for no sample, which is why real numbers start at 1.
    if (parts[1] == "..") {
      cell.sample = 0;
    } else {
      long s = 0;
      if (parts[1].size() != 2 || !ParseInt(parts[1], s) || s < 1 || s > score_.sampleSlots)
        return Fail("sample must be two digits 01.." + std::to_string(score_.sampleSlots) + " or .., not '" + parts[1] +
                    "'");
      cell.sample = static_cast<uint8_t>(s);
    }
    const std::string& e = parts[2];
    // The digits are checked one by one before parsing, because ParseInt would take the sign in
    // "A+5". From "A0F" come effect 10 and parameter 15; "..." gives the same cell as "000".
    long eff = 0, par = 0;
    if (e == "...") {
      cell.effect = 0;
      cell.param = 0;
    } else if (e.size() != 3 ||
               !std::all_of(e.begin(), e.end(),
                            [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; }) ||
               !ParseInt(e.substr(0, 1), eff, 16) || !ParseInt(e.substr(1), par, 16)) {
      return Fail("effect must be three hex digits such as A0F, or ..., not '" + e + "'");
    } else {
      cell.effect = static_cast<uint8_t>(eff);
      cell.param = static_cast<uint8_t>(par);
    }
    return true;
  }

  // Reads one row, either the next in turn or the one its number names, and fills a cell for each
  // channel. `raw` has already lost its comment.
  bool PatternLine(const std::string& raw) {
    if (Word(0) == "end" && tokens_.size() == 1) {
      block_ = Block::None;
      pattern_ = nullptr;
      return true;
    }
    std::string body = raw;
    // An optional "NN:" in front names the row; rows left out stay empty.
    const size_t colon = body.find(':');
    int row = nextRow_;
    if (colon != std::string::npos) {
      std::string num = body.substr(0, colon);
      // If nothing but blanks stands before the colon, both erase calls together leave an empty
      // string, which ParseInt refuses.
      num.erase(0, num.find_first_not_of(" \t"));
      num.erase(num.find_last_not_of(" \t") + 1);
      long r = 0;
      if (!ParseInt(num, r) || r < 0 || r >= kRows) return Fail("row number must be 0..63, not '" + num + "'");
      // Row numbers may skip ahead but not go back or repeat. After row 3, "12:" leaves rows 4 to
      // 11 empty, while "3:" is an error.
      if (r < nextRow_) return Fail("row " + num + " comes after row " + std::to_string(nextRow_ - 1));
      row = static_cast<int>(r);
      body = body.substr(colon + 1);
    }
    // Reached by a line without a number after row 63; numbered rows were checked above.
    if (row >= kRows) return Fail("pattern has more than 64 rows");
    std::vector<std::string> cells;
    size_t start = 0;
    // Keeps empty pieces, so a '|' at the end of a row counts as one more cell and shows up in the
    // check below.
    while (true) {
      const size_t bar = body.find('|', start);
      cells.push_back(body.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    // Must come before the loop, which takes one piece per channel without looking at how many
    // there are.
    if (static_cast<int>(cells.size()) != score_.channels)
      return Fail("row has " + std::to_string(cells.size()) + " cells, the layout has " +
                  std::to_string(score_.channels) + " channels");
    // Cells lie row by row: with four channels, row 2 and channel 3 is cell 2 * 4 + 3 = 11.
    // WriteModule writes them in this same order.
    for (int c = 0; c < score_.channels; ++c)
      if (!ParseCell(cells[c], pattern_->cells[static_cast<size_t>(row * score_.channels + c)])) return false;
    // Kept for Finish, which may find an undefined sample in this row long after the line has been
    // read.
    pattern_->rowLines[row] = lineNo_;
    nextRow_ = row + 1;
    return true;
  }

  // Checks the score as a whole once the text has ended. WriteModule and CompileScore depend on
  // it: they take the maximum of the order list without asking whether it is empty, and expect
  // each pattern up to that maximum to have its cells.
  bool Finish() {
    if (!score_.hasTitle) return FailAt(1, "the score has no title");
    if (!score_.hasLayout) return FailAt(1, "the score has no layout");
    if (score_.order.empty()) return FailAt(lineNo_, "the score has no order list");
    int highest = 0;
    for (uint8_t p : score_.order) highest = std::max<int>(highest, p);
    for (uint8_t p : score_.order)
      if (!score_.patterns[p].defined)
        return FailAt(score_.orderLine, "order list names pattern " + std::to_string(p) + ", which is not defined");
    for (int p = 0; p < 128; ++p) {
      const Pattern& pat = score_.patterns[p];
      if (!pat.defined) continue;
      // The module has patterns only up to the highest one in the order list, so anything above
      // would vanish without notice.
      if (p > highest)
        return FailAt(pat.line,
                      "pattern " + std::to_string(p) + " lies above every pattern of the order list and would be lost");
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < score_.channels; ++c) {
          const Cell& cell = pat.cells[static_cast<size_t>(r * score_.channels + c)];
          // The test for zero comes first because an empty cell would otherwise index slot -1.
          if (cell.sample != 0 && !score_.instruments[cell.sample - 1].defined)
            return FailAt(pat.rowLines[r], "sample " + std::to_string(cell.sample) + " is not defined");
        }
    }
    // An order of 0, 2 still makes the module hold pattern 1. If it were undefined it would have
    // no cells, and the data of pattern 2 would move into its place. A defined pattern that the
    // order list does not name is accepted.
    for (int p = 0; p < highest; ++p)
      if (!score_.patterns[p].defined)
        return FailAt(score_.orderLine,
                      "pattern " + std::to_string(p) + " is missing (patterns are numbered from 0 without gaps)");
    return true;
  }

  // References to the caller's objects, which must outlive the parser; ParseScore uses it within a
  // single statement.
  const std::string& fileName_;
  Score& score_;
  std::string& error_;
  std::vector<Token> tokens_;
  int lineNo_ = 0;
  Block block_ = Block::None;
  int blockLine_ = 0;
  // Set only while a sample block is open, as pattern_ is only for a pattern block; block_ says
  // which of the two may be used.
  Instrument* current_ = nullptr;
  Pattern* pattern_ = nullptr;
  // The row an unnumbered line fills, and the lowest number a numbered one may give; one past the
  // last row read.
  int nextRow_ = 0;
};

}  // namespace

bool ParseScore(const std::string& text, const std::string& fileName, Score& score, std::string& error) {
  // Clears what an earlier parse left, since the checks for repeated titles, layouts and samples
  // look at the score itself. After a failure it holds whatever was read up to the error.
  score = Score{};
  return Parser(fileName, score, error).Run(text);
}

}  // namespace songc
