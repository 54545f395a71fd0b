/*
 * Builds module files in memory, loads them and checks what becomes of them: layout, cells, sample
 * blocks, memory taken and given back, and the refusal of broken files. BuildModule turns a
 * TestModule into bytes; loading these fills the global song, sets songLoaded and leaves a text
 * for ModuleMessage, and FreeModule returns the blocks. Songs that should load mostly go through
 * the fixture's Load, while tests that expect a refusal call LoadModule or LoadModuleFile
 * themselves to see the result. Memory tests compare the largest free block before and after.
 */
#include <algorithm>
#include <cstdio>
#include <set>

#include "MusicFixture.h"

namespace musictest {
namespace {

using music::CellEffect;
using music::CellNote;
using music::CellParameter;
using music::CellSample;
using music::song;

class LoaderTest : public MusicTest {};

// The channel count is both input and expectation: it shapes the module that is built and is then
// compared with what the loader found.
struct SignatureCase {
  const char* signature;
  int samples;
  int channels;
};

TEST_F(LoaderTest, SignatureChoosesLayout) {
  // Signatures are compared with case: "m.k." is as unknown as "XXXX", and both fall back to the
  // layout of 15 samples and 4 channels.
  const SignatureCase cases[] = {
      {"M.K.", 31, 4}, {"M!K!", 31, 4}, {"FLT4", 31, 4}, {"4CHN", 31, 4}, {"6CHN", 31, 6},
      {"FLT8", 31, 8}, {"OCTA", 31, 8}, {"8CHN", 31, 8}, {"XXXX", 15, 4}, {"m.k.", 15, 4},
  };
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(c.signature);
    TestModule mod = OneSampleSong(4);
    mod.signature = c.signature;
    mod.channels = c.channels;
    // The first position plays the second pattern, so a loader that ignored the order list would
    // point orderList[0] at the wrong block.
    mod.order = {1, 0};
    // The last channel of row 1 of pattern 1 shows that rows are channels wide and where
    // the pattern data starts.
    mod.Put(1, 1, c.channels - 1, Cell(428, 1, 0xC, 0x21));
    Load(mod);
    EXPECT_EQ(song.sampleCount, c.samples);
    EXPECT_EQ(song.channelCount, c.channels);
    EXPECT_EQ(song.songLength, 2);
    EXPECT_EQ(song.patternCount, 2);
    EXPECT_STREQ(song.title, "synthetic song");
    // Pointers here count cells, not bytes: with 4 channels pattern 1 starts 256 cells in, with 8
    // channels 512. The test stops on a mismatch because the next line reads through this pointer.
    ASSERT_EQ(song.orderList[0], song.patternBlock + 64 * c.channels);
    // The last cell of row 1: index 7 with 4 channels, 15 with 8.
    const music::NoteCell& cell = song.orderList[0][1 * c.channels + c.channels - 1];
    EXPECT_EQ(CellNote(cell), 0x40);
    EXPECT_EQ(CellSample(cell), 1);
    EXPECT_EQ(CellEffect(cell), 12);
    EXPECT_EQ(CellParameter(cell), 0x21);
    // Sample data follows the patterns directly.
    EXPECT_EQ(song.samples[0].block[0], SampleByte(0, 0));
    // Four words are eight bytes, so 0 and 7 are the first and the last byte of the sample.
    EXPECT_EQ(song.samples[0].block[7], SampleByte(0, 7));
    music::FreeModule();
  }
}

TEST(PeriodToNote, FindsTheNextSmallerTablePeriod) {
  // The high digit of a note is the octave, the low one the semitone from 0 to B. A period between
  // two entries takes the higher note: 856 is 0x30, and 850 is already 0x31. Period 0, no note,
  // gives 0, as do 6848 and longer periods; below 28 the result stays at the last entry, 0x7B.
  const std::pair<uint16_t, uint8_t> cases[] = {
      {0, 0},       {856, 0x30},  {428, 0x40}, {113, 0x5B}, {850, 0x31}, {6848, 0},   {7000, 0},
      {6500, 0x01}, {1082, 0x28}, {28, 0x7B},  {27, 0x7B},  {1, 0x7B},   {907, 0x2B}, {3624, 0x0B},
  };
  for (auto [period, note] : cases) EXPECT_EQ(music::PeriodToNote(period), note) << period;
}

TEST_F(LoaderTest, CellsAreConverted) {
  TestModule mod = OneSampleSong(4);
  mod.Put(0, 0, 0, Cell(856, 0x1F, 0xF, 0x1F));
  mod.Put(0, 0, 1, Cell(0, 0x21, 0xF, 0x20));  // sample numbers keep 6 bits
  mod.Put(0, 0, 2, Cell(113, 0, 0xF, 0x00));
  mod.Put(0, 0, 3, Cell(4095, 0xFF, 0xA, 0xFF));
  Load(mod);
  const music::NoteCell* row = song.orderList[0];
  // Note, sample, effect and parameter of each cell. Effect F is split in two: up to 1F it stays
  // 15, from 20 on it becomes 16, so the first two cells lie on either side of the limit. Sample
  // FF keeps its low six bits and becomes 63.
  const int expected[4][4] = {{0x30, 31, 15, 31}, {0, 33, 16, 32}, {0x5B, 0, 15, 0}, {0x09, 63, 10, 255}};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(CellNote(row[c]), expected[c][0]);
    EXPECT_EQ(CellSample(row[c]), expected[c][1]);
    EXPECT_EQ(CellEffect(row[c]), expected[c][2]);
    EXPECT_EQ(CellParameter(row[c]), expected[c][3]);
    // The unused bits stay clear.
    EXPECT_EQ(row[c].bytes[1] & 0xE0, 0);
    EXPECT_EQ(row[c].bytes[2] & 0x07, 0);
  }
}

TEST_F(LoaderTest, SampleHeadersAreNormalised) {
  TestModule mod;
  mod.samples = {
      {50, 64, 0, 0, 0},    // volume 64 -> 63, no loop
      {50, 63, 0, 1, 0},    // repeat of one word: no loop
      {50, 200, 0, 80, 0},  // repeat longer than the sample: loop over all of it
      {50, 10, 5, 20, 3},   // repeat offset mid-sample: still the last 40 bytes
  };
  Load(mod);
  // Headers count in words, the entries in bytes. A sample of 50 words without a loop gets length
  // 132: its 100 bytes and 32 of silence, which are then its loop. A repeat of 80 words, 160
  // bytes, is cut to the 100 there are.
  const music::SampleEntry* s = song.samples;
  EXPECT_EQ(s[0].volume, 63);
  EXPECT_EQ(s[1].volume, 63);
  EXPECT_EQ(s[2].volume, 63);
  EXPECT_EQ(s[3].volume, 10);
  EXPECT_EQ(s[0].length, 132);
  EXPECT_EQ(s[0].loopLength, 32);
  EXPECT_EQ(s[1].length, 132);
  EXPECT_EQ(s[1].loopLength, 32);
  EXPECT_EQ(s[2].length, 100);
  EXPECT_EQ(s[2].loopLength, 100);
  EXPECT_EQ(s[3].length, 100);
  // 20 words are 40 bytes, and the loop is the end of the sample: bytes 60 to 99, whatever offset
  // the header gives.
  EXPECT_EQ(s[3].loopLength, 40);
}

TEST_F(LoaderTest, LoopTailsRepeatTheLoopAndUnloopedSamplesEndInSilence) {
  TestModule mod;
  mod.samples = {{50, 32, 0, 0, 0}, {50, 32, 5, 20, 0}, {3, 32, 0, 3, 0}};
  Load(mod);
  const music::SampleEntry& plain = song.samples[0];
  for (int i = 0; i < 100; ++i) ASSERT_EQ(plain.block[i], SampleByte(0, i)) << i;
  // The 32 silent bytes that count in the length of an unlooped sample are part of this tail, not
  // added to it: the block ends at 100 + kLoopTail.
  for (int i = 100; i < 100 + music::kLoopTail; ++i) ASSERT_EQ(plain.block[i], 0) << i;

  const music::SampleEntry& looped = song.samples[1];
  // The tail carries on as if the loop went round: byte 100 equals byte 60, byte 139 equals byte
  // 99, and byte 140 is byte 60 again.
  for (int i = 0; i < music::kLoopTail; ++i) ASSERT_EQ(looped.block[100 + i], SampleByte(1, 60 + i % 40)) << i;

  // A loop much shorter than the tail still fills all of it.
  const music::SampleEntry& tiny = song.samples[2];
  // The loop below counts the tail from byte 6, so a different length would make it compare the
  // wrong bytes.
  ASSERT_EQ(tiny.length, 6);
  for (int i = 0; i < music::kLoopTail; ++i) ASSERT_EQ(tiny.block[6 + i], SampleByte(2, i % 6)) << i;
}

TEST_F(LoaderTest, EmptyAndUndefinedSamplesShareTheSilenceBlock) {
  TestModule mod;
  mod.samples = {{0, 40, 0, 0, 0}, {10, 32, 0, 0, 0}, {0, 0, 0, 0, 0}};
  Load(mod);
  const uint8_t* silence = song.silenceBlock;
  ASSERT_NE(silence, nullptr);
  EXPECT_TRUE(std::all_of(silence, silence + music::kLoopTail, [](uint8_t b) { return b == 0; }));
  // Two samples given as empty and the last one a 31-sample header describes, which this module
  // leaves undefined.
  for (int i : {0, 2, 30}) {
    EXPECT_EQ(song.samples[i].block, silence) << i;
    EXPECT_EQ(song.samples[i].length, 32);
    EXPECT_EQ(song.samples[i].loopLength, 32);
  }
  // An empty sample still keeps the volume from its header.
  EXPECT_EQ(song.samples[0].volume, 40);
  // No header describes these entries, but a cell can name them, since sample numbers go up to 63.
  // They need a valid block and length too.
  for (int i = 31; i < music::kMaxSamples; ++i) {
    ASSERT_EQ(song.samples[i].block, silence) << i;
    ASSERT_EQ(song.samples[i].volume, 0);
    ASSERT_EQ(song.samples[i].length, 32);
    ASSERT_EQ(song.samples[i].loopLength, 32);
  }
  EXPECT_NE(song.samples[1].block, silence);
}

TEST_F(LoaderTest, LongestSampleLoadsAndOneWordMoreFails) {
  // 31413 words are 62826 bytes, the longest sample that is taken; one word more, 62828 bytes, is
  // refused.
  TestModule mod = OneSampleSong(31413);
  Load(mod);
  EXPECT_EQ(song.samples[0].length, 62826 + 32);
  EXPECT_EQ(song.samples[0].block[62825], SampleByte(0, 62825));
  music::FreeModule();

  mod = OneSampleSong(31414);
  bytes = BuildModule(mod);
  const music::MusicResult r = music::LoadModule(bytes.data(), bytes.size());
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.code, music::kErrSampleTooLong);
  EXPECT_FALSE(music::songLoaded);
  // The message counts samples from 1, so entry 0 is "sample 1".
  EXPECT_NE(std::string(music::ModuleMessage()).find("sample 1"), std::string::npos);
}

TEST_F(LoaderTest, OrderEntriesBehindTheSongLengthCountAsPatterns) {
  TestModule mod = OneSampleSong(4);
  mod.order = {0, 1};
  // These land in positions 2 and 3, behind a song of two positions. The highest entry, 5, makes
  // six patterns. Sample data follows the last pattern, so counting only the two that are played
  // would read pattern bytes as samples.
  mod.orderTail = {0, 5};
  Load(mod);
  EXPECT_EQ(song.patternCount, 6);
  EXPECT_EQ(song.endOfSong, 2);
  // Five patterns of 64 rows with 4 channels, in cells.
  EXPECT_EQ(song.orderList[3], song.patternBlock + 5 * 256);
}

TEST_F(LoaderTest, SongLengthAbove128IsCut) {
  TestModule mod = OneSampleSong(4);
  mod.songLength = 200;
  Load(mod);
  // The order list has 128 entries, so a longer song would run off its end.
  EXPECT_EQ(song.songLength, 128);
  EXPECT_EQ(song.endOfSong, 128);
}

// Counts DOS's free calls so that a block given back twice shows.
struct FreeCounter {
  // The old handler is copied before the new one takes its place; otherwise the new one would end
  // up calling itself. It holds a pointer to this object, so the object must stay where it is for
  // as long as it is installed.
  explicit FreeCounter(pc::Machine& m) : machine(m), dos(m.services[0x21]) {
    machine.services[0x21] = [this](pc::Regs& r) {
      // DOS function 49h frees the block whose segment is in ES. The segment is noted before the
      // call is passed on, so that the real handler cannot change it first.
      if (r.ah() == 0x49) freed.push_back(r.es);
      dos(r);
    };
  }
  // Puts the old handler back; left in place, the new one would write into an object that is gone.
  ~FreeCounter() { machine.services[0x21] = dos; }
  pc::Machine& machine;
  std::function<void(pc::Regs&)> dos;
  std::vector<uint16_t> freed;
};

TEST_F(LoaderTest, FreeModuleReleasesEveryBlockOnce) {
  const uint16_t before = LargestFree();
  TestModule mod;
  mod.samples = {{0, 0, 0, 0, 0}, {20, 32, 0, 0, 0}, {0, 0, 0, 0, 0}, {30, 32, 0, 4, 0}};
  Load(mod);
  // Shows that the load took memory at all, or the equal sizes at the end would prove nothing.
  EXPECT_LT(LargestFree(), before);
  {
    // Installed after the load, so only what FreeModule gives back is counted, and removed at the
    // end of this block.
    FreeCounter counter(machine);
    music::FreeModule();
    music::FreeModule();  // a second call has nothing left to give back
    // Pattern block, silence block and the two samples with data.
    EXPECT_EQ(counter.freed.size(), 4u);
    // Samples 0 and 2 and the undefined ones share the silence block. Freeing it once for each of
    // them would repeat a segment, and a set drops repeats.
    EXPECT_EQ(std::set<uint16_t>(counter.freed.begin(), counter.freed.end()).size(), 4u);
  }
  EXPECT_EQ(LargestFree(), before);
  EXPECT_FALSE(music::songLoaded);
}

TEST_F(LoaderTest, ReloadingGivesBackTheFirstSong) {
  Load(OneSampleSong(1000));
  const uint16_t afterFirst = LargestFree();
  // No FreeModule in between: the load itself has to give back the first song. Both songs have the
  // same size, so memory must end up exactly where it was.
  Load(OneSampleSong(1000));
  EXPECT_EQ(LargestFree(), afterFirst);
}

TEST_F(LoaderTest, ALastSampleCutShortLoadsAsSilenceWithAWarning) {
  TestModule mod;
  mod.samples = {{50, 32, 0, 0, 0}, {50, 32, 0, 0, 0}, {0, 0, 0, 0, 0}};
  // The cut falls on the second sample, the last one with data, because the third is empty: 70 of
  // its 100 bytes are left.
  mod.cutSampleBytes = 30;
  Load(mod);
  EXPECT_TRUE(music::ModuleWarning());
  EXPECT_NE(std::string(music::ModuleMessage()).find("30 bytes early"), std::string::npos) << music::ModuleMessage();
  const music::SampleEntry& first = song.samples[0];
  for (int i = 0; i < 100; ++i) ASSERT_EQ(first.block[i], SampleByte(0, i));
  const music::SampleEntry& last = song.samples[1];
  // The length is that of the whole sample, 100 + 32; the missing bytes are silence, not a shorter
  // sample.
  EXPECT_EQ(last.length, 132);
  for (int i = 0; i < 70; ++i) ASSERT_EQ(last.block[i], SampleByte(1, i));
  for (int i = 70; i < 132 + music::kLoopTail - 32; ++i) ASSERT_EQ(last.block[i], 0) << i;

  // The whole last sample missing is still a cut at the very end.
  mod.cutSampleBytes = 100;
  Load(mod);
  EXPECT_TRUE(music::ModuleWarning());
  EXPECT_TRUE(std::all_of(song.samples[1].block, song.samples[1].block + 132, [](uint8_t b) { return b == 0; }));

  Load(OneSampleSong(10));
  // The warning and its text belong to one load and must not outlive the next.
  EXPECT_FALSE(music::ModuleWarning());
  EXPECT_STREQ(music::ModuleMessage(), "");
}

struct BadCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint16_t code;
  const char* reason;  // part of the message
};

std::vector<uint8_t> Truncated(TestModule mod, size_t keep) {
  std::vector<uint8_t> m = BuildModule(mod);
  // To cut, keep has to be below the full size; resize would fill a longer one up with zeros.
  m.resize(keep);
  return m;
}

std::vector<uint8_t> Text(size_t n) {
  std::vector<uint8_t> m;
  const std::string line = "This is a plain text file, not a song module at all.\n";
  while (m.size() < n) m.insert(m.end(), line.begin(), line.end());
  // The loop adds whole lines and may go past n, so the rest is cut off here.
  m.resize(n);
  return m;
}

TEST_F(LoaderTest, BadFilesFailWithACodeAndAReason) {
  TestModule mk = OneSampleSong(100);
  std::vector<uint8_t> lies = BuildModule(mk);
  // The order list of a 31-sample module starts at byte 952. An entry 9 means ten patterns, 10240
  // bytes, where the file holds one.
  lies[952 + 1] = 9;  // a second position naming pattern 9 that is not there
  TestModule twoSamples;
  twoSamples.samples = {{50, 32, 0, 0, 0}, {50, 32, 0, 0, 0}};
  // One byte more than the last sample has. A cut of up to 100 bytes would load with a warning;
  // this one reaches into the first sample and must fail.
  twoSamples.cutSampleBytes = 101;
  TestModule old = OneSampleSong(100);
  old.signature = "";
  std::vector<uint8_t> oldBadOrder = BuildModule(old);
  // The 15-sample header is shorter: 20 bytes of title, 15 sample headers of 30 bytes, the length
  // at 470, and the order list from 472.
  oldBadOrder[472] = 200;
  std::vector<uint8_t> oldBadVolume = BuildModule(old);
  // The first sample header starts at byte 20 and has its volume at its byte 25.
  oldBadVolume[20 + 25] = 99;

  const BadCase cases[] = {
      {"empty", {}, music::kErrNotAModule, "shorter than any module header"},
      {"599 bytes", std::vector<uint8_t>(599, 0), music::kErrNotAModule, "599 bytes is shorter"},
      {"one byte", std::vector<uint8_t>(1, 0), music::kErrNotAModule, "1 byte is shorter"},
      {"text", Text(5000), music::kErrNotAModule, "no known signature"},
      {"zeros", std::vector<uint8_t>(3000, 0), music::kErrNotAModule, "no known signature"},
      {"15-sample order past 127", oldBadOrder, music::kErrNotAModule, "no known signature"},
      {"15-sample volume 99", oldBadVolume, music::kErrNotAModule, "no known signature"},
      {"cut before the signature", Truncated(mk, 1000), music::kErrStreamPastEnd, "patterns"},
      // Read as the 31-sample layout it names: no byte of pattern data after the header.
      {"cut after the signature", Truncated(mk, 1084), music::kErrStreamPastEnd, "holds 0 bytes of pattern data"},
      {"cut inside the pattern", Truncated(mk, 1084 + 1000), music::kErrStreamPastEnd, "patterns"},
      {"order names a missing pattern", lies, music::kErrStreamPastEnd, "10 patterns"},
      {"cut before the last sample", BuildModule(twoSamples), music::kErrStreamPastEnd, "200 bytes of sample data"},
      {"15-sample cut in the pattern", Truncated(old, 600 + 512), music::kErrStreamPastEnd, "patterns"},
      {"15-sample header and nothing else", Truncated(old, 600), music::kErrStreamPastEnd,
       "holds 0 bytes of pattern data"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // For the empty case the size is 0 and data() may be null, so the size has to be checked
    // before a byte is read.
    const music::MusicResult r = music::LoadModule(c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.code, c.code);
    EXPECT_FALSE(music::songLoaded);
    EXPECT_NE(std::string(music::ModuleMessage()).find(c.reason), std::string::npos) << music::ModuleMessage();
    // A failed load can leave blocks taken, so the memory is given back before the next case.
    music::FreeModule();
  }
}

// A 15-sample module has no signature, so its header must look like one: each row changes
// one field of a module that loads, to the last value taken or the first refused.
TEST_F(LoaderTest, AFifteenSampleHeaderIsTakenOnlyWithinItsLimits) {
  TestModule old = OneSampleSong(100);
  old.signature = "";
  old.orderTail = {127};  // behind the song length: counts for the patterns, is not played
  // The entry 127 makes this a module of 128 patterns. The rows with the highest order entry and
  // song length therefore find all their pattern data, and a refusal comes from the header alone.
  const std::vector<uint8_t> good = BuildModule(old);
  const struct {
    const char* name;
    size_t offset;
    uint8_t value;
    bool loads;
  } rows[] = {
      {"order entry 127", 473, 127, true}, {"order entry 128", 473, 128, false}, {"volume 64", 45, 64, true},
      {"volume 65", 45, 65, false},        {"finetune 15", 44, 15, true},        {"finetune 16", 44, 16, false},
      {"song length 128", 470, 128, true}, {"song length 129", 470, 129, false}, {"song length 0", 470, 0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh copy each time, so that one byte alone differs from a module that loads.
    std::vector<uint8_t> m = good;
    m[r.offset] = r.value;
    const music::MusicResult result = music::LoadModule(m.data(), m.size());
    EXPECT_EQ(result.failed, !r.loads) << music::ModuleMessage();
    if (!r.loads) {
      EXPECT_EQ(result.code, music::kErrNotAModule);
      EXPECT_NE(std::string(music::ModuleMessage()).find("no valid 15-sample header"), std::string::npos)
          << music::ModuleMessage();
    }
    music::FreeModule();
  }
}

TEST_F(LoaderTest, FifteenSampleModulesLoad) {
  TestModule old = OneSampleSong(100);
  old.signature = "";
  old.order = {0, 1};
  // Pattern 1, row 0, channel 2, found again below as orderList[1][2]; period 214 is note 0x50.
  old.Put(1, 0, 2, Cell(214, 1, 0xD, 0x10));
  Load(old);
  EXPECT_EQ(song.sampleCount, 15);
  // A header of 600 bytes, two patterns of 1024, and 100 words of sample data.
  EXPECT_EQ(bytes.size(), 600u + 2 * 1024 + 200);
  EXPECT_EQ(CellNote(song.orderList[1][2]), 0x50);
  EXPECT_EQ(song.samples[0].block[0], SampleByte(0, 0));
  // Entry 15 is the first one a 15-sample header does not describe.
  EXPECT_EQ(song.samples[15].block, song.silenceBlock);
}

TEST_F(LoaderTest, RefusedMemoryStopsTheLoadAndFreeModuleGivesBackWhatWasTaken) {
  // Taken before the load, since the message tells what was free at its start.
  const uint16_t before = LargestFree();
  TestModule mod;
  // Each sample takes about 64 KiB; conventional memory runs out after a handful.
  mod.samples.assign(12, TestSample{31000, 32, 0, 0, 0});
  bytes = BuildModule(mod);
  const music::MusicResult r = music::LoadModule(bytes.data(), bytes.size());
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.code, pc::kDosErrorInsufficientMemory);
  EXPECT_FALSE(music::songLoaded);
  // Blocks taken before the refusal stay with the song until FreeModule.
  EXPECT_NE(song.samples[0].block, nullptr);
  // Every block in paragraphs with its control block: the patterns, the silence block and
  // the twelve samples with their loop tails; against the free block with its own.
  auto arena = [](uint32_t size) { return (size + 15) / 16 + 1; };
  const uint32_t needed =
      arena(64u * mod.channels * 4) + arena(music::kLoopTail) + 12 * arena(62000 + music::kLoopTail);
  // 64 paragraphs are one KiB. The need is rounded up and the free memory down, so 65 paragraphs
  // would read as 2 KiB needed but 1 KiB free, and a small shortage does not show as two equal
  // numbers.
  const std::string expected = "not enough memory: the module needs " + std::to_string((needed + 63) / 64) +
                               " KiB, and " + std::to_string((before + 1u) / 64) + " KiB are free";
  EXPECT_EQ(music::ModuleMessage(), expected);
  music::FreeModule();
  EXPECT_EQ(LargestFree(), before);
}

TEST_F(LoaderTest, LoadsFromAFileName) {
  const std::string path = (testsupport::Scratch() / "song.mod").string();
  testsupport::WriteFile(path, BuildModule(OneSampleSong(64)));
  music::MusicResult r = music::LoadModuleFile(path.c_str());
  EXPECT_FALSE(r.failed) << music::ModuleMessage();
  EXPECT_TRUE(music::songLoaded);
  // 64 words are 128 bytes, and 32 of silence make 160.
  EXPECT_EQ(song.samples[0].length, 160);
  std::remove(path.c_str());

  // The same name again, now without a file. The song loaded before must not stay marked as
  // loaded.
  r = music::LoadModuleFile(path.c_str());
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.code, music::kErrFileUnreadable);
  EXPECT_FALSE(music::songLoaded);
  EXPECT_NE(std::string(music::ModuleMessage()).find(path), std::string::npos);
}

// A file larger than conventional memory is refused before it is read as a module.
TEST_F(LoaderTest, AFileOverAMebibyteIsRefusedUnread) {
  const std::string path = (testsupport::Scratch() / "big.mod").string();
  const struct {
    size_t bytes;
    bool tooLarge;
  } rows[] = {{1 << 20, false}, {(1 << 20) + 1, true}};
  // Both files are zeros and fail with the same code, so only the message tells them apart:
  // 1048576 bytes are read and refused for their contents, one byte more for the size.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bytes);
    testsupport::WriteFile(path, std::vector<uint8_t>(r.bytes, 0));
    const music::MusicResult result = music::LoadModuleFile(path.c_str());
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.code, music::kErrNotAModule);
    EXPECT_EQ(std::string(music::ModuleMessage()).find("too large") != std::string::npos, r.tooLarge)
        << music::ModuleMessage();
  }
}

TEST(MemoryStream, FailsPastEitherEnd) {
  const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  music::ModuleStream s = music::MemoryStream();
  ASSERT_TRUE(s.open(s, data, sizeof data));
  uint8_t out[4] = {};
  EXPECT_TRUE(s.seek(s, 6));
  // Reads bytes 6 to 9 and ends exactly at the end, which is still allowed; one byte more is not.
  EXPECT_TRUE(s.read(s, out, 4));
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(s.code, 0);
  EXPECT_FALSE(s.read(s, out, 1));
  EXPECT_EQ(s.code, music::kErrStreamPastEnd);
  // Seeks count from the cursor. The failed read must have left it at 10, so -10 leads back to 0.
  EXPECT_TRUE(s.seek(s, -10));
  EXPECT_FALSE(s.seek(s, -1));
  EXPECT_FALSE(s.seek(s, 11));
  // Neither failed seek, one before the start and one past the tenth byte, has moved the cursor.
  EXPECT_EQ(s.cursor, 0u);
  s.close(s);
}

}  // namespace
}  // namespace musictest
