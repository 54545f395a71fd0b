#include "host/WavFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/TestSupport.h"

namespace host {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadBytes;

// The top byte is made unsigned before the shift, since 0x80 << 24 does not fit an int. The index
// is not checked, so a test asserts the file's size first.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
std::string Tag(const std::vector<uint8_t>& b, size_t at) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

class WavFileTest : public ::testing::Test {
protected:
  // GoogleTest makes a new fixture object for each test, so Scratch is called anew for each one.
  fs::path dir_ = testsupport::Scratch();
};

TEST_F(WavFileTest, HeaderTellsTheFormatAndTheLengthWrittenSoFar) {
  const fs::path path = dir_ / "out.wav";
  WavFile wav;
  std::string error;
  ASSERT_TRUE(wav.Open(path.string(), error)) << error;
  const int16_t first[] = {1, -1, 32767, -32768};
  ASSERT_TRUE(wav.Write(first, 2, error)) << error;
  // Before the close the header already counts what was written.
  std::vector<uint8_t> b = ReadBytes(path);
  ASSERT_EQ(b.size(), 44u + 8);
  // The RIFF size leaves out its own tag and size field, 8 bytes: 44 - 8 = 36, plus 2 frames of 4
  // bytes.
  EXPECT_EQ(Le32(b, 4), 36u + 8);
  EXPECT_EQ(Le32(b, 40), 8u);

  const int16_t second[] = {256, 0};
  ASSERT_TRUE(wav.Write(second, 1, error)) << error;
  // Frames are counted over all writes, 2 + 1, and one frame is a left and a right sample.
  EXPECT_EQ(wav.Frames(), 3u);
  ASSERT_TRUE(wav.Close(error)) << error;
  b = ReadBytes(path);
  ASSERT_EQ(b.size(), 44u + 12);
  EXPECT_EQ(Tag(b, 0), "RIFF");
  EXPECT_EQ(Le32(b, 4), 36u + 12);
  EXPECT_EQ(Tag(b, 8), "WAVE");
  EXPECT_EQ(Tag(b, 12), "fmt ");
  EXPECT_EQ(Le32(b, 16), 16u);
  EXPECT_EQ(Le16(b, 20), 1);        // integer samples
  EXPECT_EQ(Le16(b, 22), 2);        // stereo
  EXPECT_EQ(Le32(b, 24), 48000u);   // frames a second
  EXPECT_EQ(Le32(b, 28), 192000u);  // bytes a second
  EXPECT_EQ(Le16(b, 32), 4);        // bytes a frame
  EXPECT_EQ(Le16(b, 34), 16);       // bits a sample
  EXPECT_EQ(Tag(b, 36), "data");
  EXPECT_EQ(Le32(b, 40), 12u);
  const std::vector<uint8_t> data(b.begin() + 44, b.end());
  // Samples are little-endian two's complement: -1 is FF FF, 32767 is FF 7F, -32768 is 00 80 and
  // 256 is 00 01.
  EXPECT_EQ(data, (std::vector<uint8_t>{0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x01, 0x00, 0x00}));
}

TEST_F(WavFileTest, ErrorsAreOneLineWithTheSystemsReason) {
  WavFile wav;
  std::string error;
  const std::string missing = (dir_ / "no" / "out.wav").string();
  EXPECT_FALSE(wav.Open(missing, error));
  EXPECT_EQ(error, "cannot create " + missing + ": No such file or directory");

  // A device that is always full takes the file but not its header.
  if (fs::exists("/dev/full")) {
    EXPECT_FALSE(wav.Open("/dev/full", error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
  }

  // One frame more than the header's sizes can state is refused before anything exists.
  const fs::path big = dir_ / "big.wav";
  // One frame more would make the RIFF size 36 + 4 * 1073741815 = 2^32, which no longer fits its
  // 32 bits.
  EXPECT_EQ(WavFile::kMaxFrames, 1073741814u);  // (2^32 - 1 - 36) / 4
  EXPECT_FALSE(wav.Open(big.string(), error, WavFile::kMaxFrames + 1));
  EXPECT_EQ(error,
            "cannot create " + big.string() + ": 1073741815 frames is more than a WAV file can hold (1073741814)");
  EXPECT_FALSE(fs::exists(big));
  // The limit itself is accepted. The count given here does not lengthen the file: with nothing
  // written, only the header is there after Close.
  EXPECT_TRUE(wav.Open(big.string(), error, WavFile::kMaxFrames)) << error;
  EXPECT_TRUE(wav.Close(error));
  EXPECT_EQ(ReadBytes(big).size(), 44u);
}

// A run that failed before any sound takes back the file it made, closed or not, but
// never a file that only shares the name of standard output.
TEST_F(WavFileTest, DiscardRemovesOnlyTheFileItMade) {
  std::string error;
  for (const bool closed : {false, true}) {
    const fs::path path = dir_ / "made.wav";
    WavFile wav;
    ASSERT_TRUE(wav.Open(path.string(), error)) << error;
    if (closed) {
      ASSERT_TRUE(wav.Close(error)) << error;
    }
    wav.Discard();
    EXPECT_FALSE(fs::exists(path)) << closed;
  }

  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  testsupport::WriteFile("-", "keep");
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int sink = open("stream", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(sink, STDOUT_FILENO);
  {
    WavFile wav;
    EXPECT_TRUE(wav.Open(WavFile::kStandardOutput, error)) << error;
    wav.Discard();
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(sink);
  EXPECT_EQ(testsupport::ReadFile("-"), "keep");
  EXPECT_EQ(fs::file_size("stream"), 44u);
  fs::current_path(before);
}

}  // namespace
}  // namespace host
