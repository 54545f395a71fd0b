/*
 * Turns one PlayerView, a snapshot of the player, into lines of text for a terminal; nothing is
 * printed here and no state is kept between calls. DrawPlayer builds each line at full length from
 * printable text, bars and optional colours, and only then cuts it to the width. The cutting
 * therefore has to understand both escape sequences and UTF-8, so that neither is split.
 * PlayedLine goes through the same cut and the same column limit.
 */
#include "Display.h"

#include <algorithm>
#include <cstdio>

#include "Text.h"

namespace modplay {
namespace {

constexpr int kMostColumns = 79;
// Indexed by how many eighths of the last cell are filled. Entry 0 is empty, so a bar that ends on
// a cell boundary adds no extra cell.
constexpr const char* kEighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
constexpr const char* kFull = "█";

constexpr const char* kBold = "\x1b[1m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kYellow = "\x1b[33m";
constexpr const char* kDim = "\x1b[2m";
constexpr const char* kPlain = "\x1b[0m";

// Text in a colour, or just the text.
class Painter {
public:
  explicit Painter(bool colour) : colour_(colour) {}
  std::string operator()(const char* colour, const std::string& text) const {
    return colour_ && !text.empty() ? colour + text + kPlain : text;
  }

private:
  bool colour_;
};

// A line cut to `columns` code points; escape sequences are kept whole and a colour that
// was cut off is ended.
std::string Cut(const std::string& line, int columns) {
  // The cut happens only when one more code point would not fit, so sequences right after the last
  // fitting one are still copied. Red "muted" at 5 columns comes back whole with its own reset; at
  // 3 columns it becomes the red sequence, "mut" and an added kPlain.
  std::string out;
  int shown = 0;
  bool coloured = false;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b') {
      size_t end = line.find('m', i);
      // A sequence without its closing 'm' takes the rest of the line, which also ends the loop.
      end = end == std::string::npos ? line.size() : end + 1;
      const std::string sequence = line.substr(i, end - i);
      coloured = sequence != kPlain;
      out += sequence;
      i = end;
      continue;
    }
    // The UTF-8 lead byte gives the length: "█" starts with 0xE2, so its three bytes are copied
    // together and count as one column.
    size_t length = 1;
    const auto lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    if (shown == columns) {
      if (coloured) out += kPlain;
      return out;
    }
    out += line.substr(i, length);
    ++shown;
    i += length;
  }
  return out;
}

// Module texts are bytes of an old code page; only the plain ones are shown as they are.
std::string Printable(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // One byte gives one character, so columns can be counted afterwards. Control bytes, ESC among
    // them, would otherwise act on the terminal, and bytes from 0x80 up would not be valid UTF-8
    // by themselves.
    out += c < 0x20 || c >= 0x7F ? '.' : ch;
  }
  return out;
}

std::string Quoted(const std::string& s) {
  if (s.empty()) return "(no title)";
  std::string out(1, '"');
  out += Printable(s);
  out += '"';
  return out;
}

std::string Bar(int level, int columns) {
  // Works in eighths of a cell. Exactly half of kFullLevel over 21 columns is 84 eighths: 10 full
  // cells, the half block for the remaining 4, then 10 spaces. The result is always `columns`
  // wide, which must not be negative.
  const int eighths = std::clamp(level, 0, kFullLevel) * columns * 8 / kFullLevel;
  std::string bar;
  for (int i = 0; i < eighths / 8; ++i) bar += kFull;
  bar += kEighths[eighths % 8];
  const int used = eighths / 8 + (eighths % 8 != 0 ? 1 : 0);
  return bar + std::string(static_cast<size_t>(columns - used), ' ');
}

std::string OneLine(const PlayerView& v) {
  const int minutes = static_cast<int>(v.seconds / 60);
  std::string line =
      Printf("position %3d  row %2d  time %d:%04.1f", v.position, v.row, minutes, v.seconds - 60.0 * minutes);
  if (v.paused) line += "  paused";
  return line;
}

}  // namespace

std::string MinutesSeconds(double seconds) {
  // Whole minutes are taken off and the seconds padded to four characters: 125.5 gives 2:05.5.
  const int minutes = static_cast<int>(seconds / 60);
  return Printf("%d:%04.1f", minutes, seconds - 60.0 * minutes);
}

std::string PlayedLine(const PlayerView& v, double seconds, bool stopped, int width) {
  const std::string line = MinutesSeconds(seconds) + (stopped ? " played, stopped  " : " played  ") + Quoted(v.title) +
                           "  " + Printable(v.file);
  // The lower bound matters: at width 0 the limit would be -1, which the count in Cut never
  // equals, so the line would come back uncut.
  return Cut(line, std::max(std::min(width - 1, kMostColumns), 0));
}

int ShownWidth(const std::string& line) {
  int shown = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      const size_t end = line.find('m', i);
      if (end == std::string::npos) break;
      i = end;
      continue;
    }
    // UTF-8 continuation bytes (10xxxxxx) are left out, so the three bytes of an arrow count once.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++shown;
  }
  return shown;
}

std::vector<std::string> DrawPlayer(const PlayerView& v, int width, bool colour) {
  // One column stays free at the right edge: width 80 gives 79 columns, and so does any greater
  // width.
  const int columns = std::min(width - 1, kMostColumns);
  if (columns <= 0) return {""};
  if (width < kFullDisplayWidth) return {Cut(OneLine(v), columns)};

  const Painter paint(colour);
  std::vector<std::string> lines;
  // The file last: a long path is what gets cut.
  const std::string count = v.files > 1 ? Printf("(%d of %d)  ", v.fileNumber, v.files) : "";
  lines.push_back(paint(kBold, Quoted(v.title)) + "  " + count + Printable(v.file));
  lines.push_back(Printable(v.layout) + Printf(", %d channels, on ", v.channels) + v.card);

  std::string where =
      Printf("position %3d (of %d)  row %2d  pattern %3d  time ", v.position, v.positions, v.row, v.pattern) +
      MinutesSeconds(v.seconds);
  if (v.passSeconds > 0) where += " of " + MinutesSeconds(v.passSeconds);
  if (v.passes > 1) where += Printf("  pass %d of %d", v.pass, v.passes);
  lines.push_back(where);

  // "NN " before the bar and "  muted" after it.
  const int barColumns = columns - 3 - 7;
  // `levels` and `muted` have kShownChannels entries. Further channels are counted in the line
  // above but get no bar.
  for (int c = 0; c < v.channels && c < kShownChannels; ++c) {
    const size_t i = static_cast<size_t>(c);
    std::string line = Printf("%2d ", c + 1);
    if (v.muted[i]) {
      // Silent whatever the driver's level says: the mixer renders it at volume 0.
      std::string quiet;
      // The dot is more than one byte in UTF-8, so it is appended as a string, once for each
      // column.
      for (int k = 0; k < barColumns; ++k) quiet += "·";
      line += paint(kDim, quiet) + "  " + paint(kRed, "muted");
    } else {
      line += paint(kGreen, Bar(v.levels[i], barColumns));
    }
    lines.push_back(line);
  }

  // The volume is scaled from 0..63 to the range Bar takes. Over 21 cells, one kVolumeStep of 3
  // moves the bar by about one cell.
  std::string state = "volume " + Bar(v.volume * kFullLevel / 63, 21) + Printf(" %2d/63", v.volume);
  if (v.paused) state += "  " + paint(kYellow, "paused");
  if (v.held) state += "  " + paint(kYellow, "pattern held");
  lines.push_back(state);

  const std::string keys = "space pause  \u2190/\u2192 position  1-8 mute  +/- volume  h hold  n next  q quit";
  const std::string shortKeys = "spc pause \u2190\u2192 pos 1-8 mute +- vol h hold n next q quit";
  // Measured in columns, since size() would count each arrow as three. The long text takes 71
  // columns, the short one 53, which fits the 59 of the narrowest full display.
  lines.push_back(paint(kDim, ShownWidth(keys) <= columns ? keys : shortKeys));

  for (std::string& line : lines) line = Cut(line, columns);
  return lines;
}

}  // namespace modplay
