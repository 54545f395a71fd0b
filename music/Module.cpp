#include "Module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "LeveledSample.h"
#include "Sequencer.h"
#include "pc/Pc.h"

namespace music::inline MUSIC_BUILD {

Song song;
bool songLoaded = false;
// No load has run yet: to StartPlayer that is a song that is not a module.
uint16_t lastLoadCode = kErrNotAModule;

namespace {

constexpr size_t kSignatureOffset = 1080;
constexpr size_t kHeaderBytes = 1084;    // 31-sample layout up to the first pattern
constexpr size_t kOldHeaderBytes = 600;  // 15-sample layout
constexpr size_t kSampleHeaderBytes = 30;
constexpr uint16_t kMaxSampleWords = kOlderVariant ? 32052 : 31414;
// The older build keeps a header's volume as read, 64 included; above 64 there is no row
// of the volume table to mix it at, so it is taken as 64.
constexpr uint8_t kMaxVolume = kOlderVariant ? 64 : 63;
// The older build takes at most this many patterns.
constexpr uint32_t kOlderMaxPatterns = 64;
constexpr int kSilentTail = 32;  // what an unlooped sample plays after its end, looped
// A file larger than conventional memory cannot be a song that fits in it.
constexpr size_t kMaxFileBytes = 1u << 20;

char message[160];
bool warning = false;

void SetMessage(const char* text) { std::snprintf(message, sizeof message, "%s", text); }

// "s" for a count of anything but one, so that a message never says "1 bytes".
const char* Plural(size_t n) { return n == 1 ? "" : "s"; }

template <typename... Args>
void FormatMessage(const char* format, Args... args) {
  std::snprintf(message, sizeof message, format, args...);
}

bool MemoryOpen(ModuleStream& s, const uint8_t* data, size_t size) {
  s.data = data;
  s.size = data ? size : 0;
  s.cursor = 0;
  s.code = 0;
  return true;
}

void MemoryClose(ModuleStream&) {}

bool MemorySeek(ModuleStream& s, int32_t delta) {
  if (delta < 0 ? static_cast<size_t>(-static_cast<int64_t>(delta)) > s.cursor
                : static_cast<size_t>(delta) > s.size - s.cursor) {
    s.code = kErrStreamPastEnd;
    return false;
  }
  s.cursor = static_cast<size_t>(static_cast<int64_t>(s.cursor) + delta);
  return true;
}

bool MemoryRead(ModuleStream& s, void* destination, size_t count) {
  if (count > s.size - s.cursor) {
    s.code = kErrStreamPastEnd;
    return false;
  }
  if (count) std::memcpy(destination, s.data + s.cursor, count);
  s.cursor += count;
  return true;
}

struct Layout {
  uint8_t samples;
  uint8_t channels;
  bool known;  // a signature from the table, not the absent one of the 15-sample layout
};

struct SignatureEntry {
  char text[5];
  uint8_t channels;
};

#if MUSIC_OLDER_VARIANT
// The older loader knows fewer signatures and reads "FLT8" as four channels.
constexpr SignatureEntry kSignatures[] = {
    {"M.K.", 4}, {"FLT4", 4}, {"FLT8", 4}, {"6CHN", 6}, {"8CHN", 8},
};
#else
constexpr SignatureEntry kSignatures[] = {
    {"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"4CHN", 4}, {"6CHN", 6}, {"FLT8", 8}, {"OCTA", 8}, {"8CHN", 8},
};
#endif

Layout LayoutOf(const uint8_t signature[4]) {
  for (const SignatureEntry& e : kSignatures)
    if (std::memcmp(e.text, signature, 4) == 0) return {31, e.channels, true};
  return {15, 4, false};
}

uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

constexpr uint16_t kDosInsufficientMemory = 8;

// What one block of `bytes` takes from DOS's arena: its paragraphs and the control block
// in front of them.
uint32_t ArenaParagraphs(uint32_t bytes) { return (bytes + 15) / 16 + 1; }

// The memory of one load: what all its blocks will take, and what they took so far.
struct LoadMemory {
  uint32_t needed = 0;  // paragraphs, control blocks included
  uint32_t taken = 0;
  uint16_t largest = 0;  // the largest free block DOS named when it last refused one
};

// DOS memory for `bytes`, in paragraphs; nullptr and the DOS error code on refusal.
uint8_t* Allocate(uint32_t bytes, uint16_t& error, LoadMemory& memory) {
  pc::Regs r;
  r.SetAh(0x48);
  r.bx = static_cast<uint16_t>((bytes + 15) / 16);
  pc::Intr(0x21, r);
  if (r.carry) {
    error = r.ax;
    memory.largest = r.bx;
    return nullptr;
  }
  memory.taken += ArenaParagraphs(bytes);
  return pc::Linear(r.ax, 0);
}

// A refusal for want of memory says what the whole module needs against what there was
// for it (its blocks so far and the largest one still free), so that the user sees how
// far off it is rather than which block happened to be the first too many.
MusicResult RefusedBlock(const LoadMemory& memory, uint16_t error, const std::string& what) {
  if (error == kDosInsufficientMemory) {
    const uint32_t free = memory.taken + memory.largest + 1u;
    FormatMessage("not enough memory: the module needs %u KiB, and %u KiB are free",
                  static_cast<unsigned>((memory.needed + 63) / 64), static_cast<unsigned>(free / 64));
  } else {
    FormatMessage("no memory for %s (DOS error %u)", what.c_str(), static_cast<unsigned>(error));
  }
  return Fail(error);
}

void Release(uint8_t* block) {
  const int64_t physical = pc::PhysicalAddress(block);
  if (physical < 0) return;  // not memory of the current machine
  pc::Regs r;
  r.SetAh(0x49);
  r.es = static_cast<uint16_t>(physical >> 4);
  pc::Intr(0x21, r);
}

void MarkUnallocated() {
  song.patternBlock = nullptr;
  song.silenceBlock = nullptr;
  for (SampleEntry& e : song.samples) e = SampleEntry{0, 0, nullptr, 0};
  for (NoteCell*& p : song.orderList) p = nullptr;
}

#if !MUSIC_OLDER_VARIANT
NoteCell ConvertCell(const uint8_t in[4]) {
  const uint16_t period = static_cast<uint16_t>((in[0] & 0x0F) << 8 | in[1]);
  const uint8_t sample = static_cast<uint8_t>((in[0] & 0xF0) | (in[2] >> 4));
  uint8_t effect = in[2] & 0x0F;
  const uint8_t parameter = in[3];
  if (effect == 15 && parameter > 31) effect = 16;
  return MakeCell(PeriodToNote(period), sample & 63, effect, parameter);
}
#endif

MusicResult StreamFailure(const ModuleStream& s, const char* what) {
  FormatMessage("the module ends inside its %s (%zu byte%s)", what, s.size, Plural(s.size));
  return Fail(s.code);
}

// A 15-sample module has no signature to recognise it by, so its header must at least
// look like one before anything else of the data is trusted.
bool PlausibleOldHeader(const uint8_t* headers, uint8_t songLength, const uint8_t* order) {
  if (songLength == 0 || songLength > kMaxPositions) return false;
  for (int i = 0; i < kMaxPositions; ++i)
    if (order[i] >= 128) return false;
  for (int i = 0; i < 15; ++i) {
    const uint8_t* h = headers + i * kSampleHeaderBytes;
    if (h[24] > 15 || h[25] > 64) return false;
  }
  return true;
}

MusicResult Load(ModuleStream& s, const uint8_t* module, size_t size) {
  MarkUnallocated();
  if (!s.open(s, module, size)) return StreamFailure(s, "header");
  if (s.size < kOldHeaderBytes) {
    FormatMessage("not a module: %zu byte%s is shorter than any module header", s.size, Plural(s.size));
    return Fail(kErrNotAModule);
  }

  uint8_t signature[4] = {0, 0, 0, 0};
  Layout layout{15, 4, false};
  // Shorter than the 31-sample header: only the old layout can fit.
  if (s.size >= kHeaderBytes) {
    if (!s.seek(s, static_cast<int32_t>(kSignatureOffset)) || !s.read(s, signature, 4) ||
        !s.seek(s, -static_cast<int32_t>(kHeaderBytes)))
      return StreamFailure(s, "signature");
    layout = LayoutOf(signature);
  }

  uint8_t header[20 + 31 * kSampleHeaderBytes];
  const size_t headerBytes = 20 + layout.samples * kSampleHeaderBytes;
  if (!s.read(s, header, headerBytes)) return StreamFailure(s, "sample headers");
  uint8_t orderBlock[130];
  if (!s.read(s, orderBlock, sizeof orderBlock)) return StreamFailure(s, "order list");
  if (layout.known && !s.seek(s, 4)) return StreamFailure(s, "signature");
  const uint8_t* order = orderBlock + 2;

  if (!layout.known && !PlausibleOldHeader(header + 20, orderBlock[0], order)) {
    SetMessage("not a module: no known signature and no valid 15-sample header");
    return Fail(kErrNotAModule);
  }

  std::memcpy(song.title, header, 20);
  song.title[20] = 0;

  uint32_t sampleBytes = 0;
  uint16_t lastLength = 0;  // of the last sample that has data
  for (int i = 0; i < layout.samples; ++i) {
    const uint8_t* h = header + 20 + i * kSampleHeaderBytes;
    SampleEntry& e = song.samples[i];
    e.volume = std::min(h[25], kMaxVolume);
    const uint16_t words = BigEndian16(h + 22);
    if (words >= kMaxSampleWords) {
      FormatMessage("sample %d is too long (%u words)", i + 1, static_cast<unsigned>(words));
      return Fail(kErrSampleTooLong);
    }
    e.length = static_cast<uint16_t>(words * 2);
    // Only the repeat length counts: a loop always ends where the sample ends.
    uint32_t loop = BigEndian16(h + 28) * 2u;
    if (loop <= 2) loop = 0;
    e.loopLength = static_cast<uint16_t>(std::min<uint32_t>(loop, e.length));
    sampleBytes += e.length;
    if (e.length) lastLength = e.length;
  }

  uint8_t highest = 0;
  for (int i = 0; i < kMaxPositions; ++i) highest = std::max(highest, order[i]);
  const uint32_t patternCount = highest + 1u;
  if (kOlderVariant && patternCount > kOlderMaxPatterns) {
    FormatMessage("too many patterns (%u)", static_cast<unsigned>(patternCount));
    return Fail(kErrTooManyPatterns);
  }
  const uint32_t cellsPerPattern = layout.channels * 64u;
  const uint32_t patternBytes = patternCount * cellsPerPattern * 4;
  const size_t available = s.size - s.cursor;
  if (patternBytes > available) {
    FormatMessage("the order list needs %u patterns (%u bytes); the module holds %zu byte%s of pattern data",
                  static_cast<unsigned>(patternCount), static_cast<unsigned>(patternBytes), available,
                  Plural(available));
    return Fail(kErrStreamPastEnd);
  }
  // Trackers accept a file cut inside its last sample; a cut that takes more than
  // that means the headers describe data the file does not have.
  const size_t sampleAvailable = available - patternBytes;
  if (sampleAvailable < sampleBytes) {
    const size_t missing = sampleBytes - sampleAvailable;
    if (missing > lastLength) {
      FormatMessage("the sample headers name %u bytes of sample data; the module holds only %zu",
                    static_cast<unsigned>(sampleBytes), sampleAvailable);
      return Fail(kErrStreamPastEnd);
    }
    warning = true;
    FormatMessage("sample data ends %zu byte%s early; the missing part plays as silence", missing, Plural(missing));
  }
  song.songLength = std::min<uint8_t>(orderBlock[0], kMaxPositions);
  song.endOfSong = song.songLength;
  song.patternCount = static_cast<uint16_t>(patternCount);
  song.sampleCount = layout.samples;

  LoadMemory memory;
  memory.needed = ArenaParagraphs(patternBytes) + ArenaParagraphs(kLoopTail);
  for (int i = 0; i < layout.samples; ++i) {
    const uint16_t length = song.samples[i].length;
    if (length != 0) memory.needed += ArenaParagraphs(length + static_cast<uint32_t>(kLoopTail));
  }
  uint16_t error = 0;
  uint8_t* patterns = Allocate(patternBytes, error, memory);
  if (!patterns) return RefusedBlock(memory, error, std::to_string(patternBytes) + " bytes of patterns");
  song.patternBlock = reinterpret_cast<NoteCell*>(patterns);
  for (int i = 0; i < kMaxPositions; ++i) song.orderList[i] = song.patternBlock + order[i] * cellsPerPattern;
  if (!s.read(s, patterns, patternBytes)) return StreamFailure(s, "patterns");
#if !MUSIC_OLDER_VARIANT
  for (uint32_t i = 0; i < patternBytes; i += 4) {
    const NoteCell cell = ConvertCell(patterns + i);
    std::memcpy(patterns + i, cell.bytes, 4);
  }
#endif

  song.silenceBlock = Allocate(kLoopTail, error, memory);
  if (!song.silenceBlock) return RefusedBlock(memory, error, "the silence block");
  std::memset(song.silenceBlock, 0, kLoopTail);

  for (int i = 0; i < layout.samples; ++i) {
    SampleEntry& e = song.samples[i];
    if (e.length == 0) {
      e = SampleEntry{kSilentTail, e.volume, song.silenceBlock, kSilentTail};
      continue;
    }
    uint8_t* block = Allocate(e.length + static_cast<uint32_t>(kLoopTail), error, memory);
    if (!block) return RefusedBlock(memory, error, "sample " + std::to_string(i + 1));
    e.block = block;
    // Only the last sample can be short (checked above); its missing end is silence.
    const size_t present = std::min<size_t>(e.length, s.size - s.cursor);
    if (!s.read(s, block, present)) return StreamFailure(s, "sample data");
    std::memset(block + present, 0, e.length - present);
    if (e.loopLength == 0) {
      if (kOlderVariant) block[e.length - 1] = 0;
      std::memset(block + e.length, 0, kLoopTail);
      e.loopLength = kSilentTail;
      e.length = static_cast<uint16_t>(e.length + kSilentTail);
    } else {
      // Rising and overlapping: the tail repeats the loop as often as it fits.
      uint8_t* end = block + e.length;
      const uint8_t* from = end - e.loopLength;
      for (int k = 0; k < kLoopTail; ++k) end[k] = from[k];
    }
  }
  for (int i = layout.samples; i < kMaxSamples; ++i)
    song.samples[i] = SampleEntry{kSilentTail, 0, song.silenceBlock, kSilentTail};

  s.close(s);
  song.channelCount = layout.channels;
  song.speed = 6;
  song.tempo = 125;
  ResetSong();
  return Ok();
}

}  // namespace

ModuleStream MemoryStream() { return ModuleStream{MemoryOpen, MemoryClose, MemorySeek, MemoryRead, nullptr, 0, 0, 0}; }

uint8_t PeriodToNote(uint16_t period) {
  if (period == 0) return 0;
  int octave = 0;
  while (octave < 7 && PeriodTable[12 * octave + 11] > period) ++octave;
  int k = 0;
  while (k < 11 && PeriodTable[12 * octave + k] > period) ++k;
  return static_cast<uint8_t>(octave * 16 + k);
}

MusicResult LoadModule(const uint8_t* module, size_t size) {
  // A second load would otherwise lose the blocks of the first.
  FreeModule();
  message[0] = 0;
  warning = false;
  ModuleStream stream = MemoryStream();
  const MusicResult result = Load(stream, module, size);
  songLoaded = !result.failed;
  lastLoadCode = result.code;
  if (result.failed) warning = false;
  return result;
}

MusicResult LoadModuleFile(const char* path) {
  auto refuse = [&](uint16_t code, const char* format) {
    FreeModule();
    warning = false;
    FormatMessage(format, path);
    lastLoadCode = code;
    return Fail(code);
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) return refuse(kErrFileUnreadable, "cannot open %s");
  std::vector<uint8_t> bytes;
  char chunk[4096];
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + file.gcount());
    if (bytes.size() > kMaxFileBytes) return refuse(kErrNotAModule, "%s is too large for a module");
  }
  if (file.bad()) return refuse(kErrFileUnreadable, "cannot read %s");
  return LoadModule(bytes.data(), bytes.size());
}

void FreeModule() {
  songLoaded = false;
  // The next song's blocks may come where these were.
  ForgetLeveledSamples();
  uint8_t* released[kMaxSamples + 2];
  int count = 0;
  auto releaseOnce = [&](uint8_t* block) {
    if (!block || std::find(released, released + count, block) != released + count) return;
    Release(block);
    released[count++] = block;
  };
  releaseOnce(reinterpret_cast<uint8_t*>(song.patternBlock));
  for (const SampleEntry& e : song.samples) releaseOnce(e.block);
  // A load that failed before any empty sample leaves it referenced by no entry.
  releaseOnce(song.silenceBlock);
  MarkUnallocated();
}

const char* ModuleMessage() { return message; }
bool ModuleWarning() { return warning; }

}  // namespace music::inline MUSIC_BUILD
