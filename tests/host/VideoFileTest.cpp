#include "host/VideoFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "VideoRead.h"
#include "common/TestSupport.h"

namespace host {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadBytes;
using testsupport::Scratch;

std::vector<uint8_t> Solid(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(320 * 200 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  return rgb;
}

// The mix frame at the start of refresh r: the first at or after r / 70 s.
uint64_t FrameAtRefresh(uint64_t r) { return (r * 48000 + 69) / 70; }

double Rms(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = 2 * from; i < 2 * to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(2 * (to - from)));
}

// A run as Run feeds it: blue shown at refreshes 5 to 7, nothing at 8 and 9 (text mode,
// say), white from 10 to 21; the sound silent until refresh 10 begins, then a 500 Hz
// square wave, handed over once a refresh in pieces that lag a little behind.
void Record(VideoFile& video) {
  std::string error;
  const std::vector<uint8_t> blue = Solid(0, 0, 170), white = Solid(255, 255, 255);
  uint64_t mixed = 0;
  for (uint64_t refresh = 1; refresh <= 21; ++refresh) {
    if (refresh >= 5 && refresh <= 7) {
      ASSERT_TRUE(video.Picture(refresh, blue, error)) << error;
    }
    if (refresh >= 10) {
      ASSERT_TRUE(video.Picture(refresh, white, error)) << error;
    }
    const uint64_t until = FrameAtRefresh(refresh) - 20;
    std::vector<int16_t> frames;
    for (uint64_t k = mixed; k < until; ++k) {
      const int16_t v = k < FrameAtRefresh(10) ? 0 : (k / 48) % 2 ? 12000 : -12000;
      frames.push_back(v);
      frames.push_back(v);
    }
    ASSERT_TRUE(video.Sound(mixed, frames.data(), frames.size() / 2, error)) << error;
    mixed = until;
  }
  ASSERT_TRUE(video.Close(22, error)) << error;
}

TEST(VideoFile, PicturesKeepTheRefreshRateAndTheSoundStaysInStep) {
  const fs::path dir = Scratch();
  struct Case {
    const char* extension;
    const char* videoCodec;
    const char* audioCodec;
  } cases[] = {{".mp4", "h264", "aac"}, {".webm", "vp9", "opus"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    std::vector<uint8_t> first;
    for (const char* run : {"a", "b"}) {
      const std::string path = (dir / (std::string(run) + c.extension)).string();
      std::string error;
      std::unique_ptr<VideoFile> video = VideoFile::Open(path, 1, error);
      ASSERT_TRUE(video) << error;
      Record(*video);
      video.reset();
      if (first.empty()) {
        first = ReadBytes(path);
        ASSERT_FALSE(first.empty());
      } else {
        EXPECT_TRUE(ReadBytes(path) == first) << "two recordings of the same show differ";
      }
    }

    // Refreshes 5 to 22, the missing ones holding the picture before.
    const testing::VideoRead v =
        testing::ReadVideo((dir / (std::string("a") + c.extension)).string(), {0, 2, 3, 4, 5, 17});
    ASSERT_EQ(v.error, "");
    EXPECT_EQ(v.videoStreams, 1);
    EXPECT_EQ(v.audioStreams, 1);
    EXPECT_EQ(v.videoCodec, c.videoCodec);
    EXPECT_EQ(v.audioCodec, c.audioCodec);
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 240);
    EXPECT_DOUBLE_EQ(v.frameRate, 70);
    EXPECT_EQ(v.sampleRate, 48000);
    EXPECT_EQ(v.channels, 2);
    ASSERT_EQ(v.pictures.size(), 18u);
    for (size_t i = 0; i < v.pictureNumbers.size(); ++i) {
      EXPECT_EQ(v.pictureNumbers[i] - v.pictureNumbers[0], static_cast<int64_t>(i));
    }
    for (size_t i : {0, 2, 3, 4, 5, 17}) {
      SCOPED_TRACE(i);
      const std::array<double, 3> m = testing::MeanColour(v.pictures[i]);
      const std::array<double, 3> want =
          i < 5 ? std::array<double, 3>{0, 0, 170} : std::array<double, 3>{255, 255, 255};
      for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(m[k], want[k], 4) << k;
    }

    // Picture 5 is refresh 10, where the wave begins.
    const size_t onset = FrameAtRefresh(10) - FrameAtRefresh(5);
    ASSERT_GT(v.sound.size() / 2, onset + 4800);
    EXPECT_LT(Rms(v.sound, 0, onset - 240), 0.01);
    EXPECT_GT(Rms(v.sound, onset + 240, onset + 4800), 0.3);
    EXPECT_NEAR(static_cast<double>(testing::FirstLoud(v.sound, 0.15f)), static_cast<double>(onset), 240);
  }
  fs::remove_all(dir);
}

// The mean colour of output rows [from, to) of a decoded picture `width` wide.
std::array<double, 3> BandColour(const std::vector<uint8_t>& rgb, size_t width, size_t from, size_t to) {
  return testing::MeanColour(std::vector<uint8_t>(rgb.begin() + static_cast<std::ptrdiff_t>(from * width * 3),
                                                  rgb.begin() + static_cast<std::ptrdiff_t>(to * width * 3)));
}

// Pictures that change in some rows only: the rows that stay keep what they showed, those
// that change show the new picture, at even and odd scales.
TEST(VideoFile, PicturesThatChangeInPartKeepTheRest) {
  const fs::path dir = Scratch();
  using Colour = std::array<uint8_t, 3>;
  constexpr Colour kBlue{0, 0, 170}, kWhite{255, 255, 255}, kRed{170, 0, 0};
  // Each picture's colour for source rows 0-99, 100-149 and 150-199.
  const std::array<std::array<Colour, 3>, 3> shows{{
      {kBlue, kBlue, kBlue},
      {kWhite, kBlue, kBlue},
      {kWhite, kBlue, kRed},
  }};
  for (int scale : {4, 3}) {
    SCOPED_TRACE(scale);
    const std::string path = (dir / "a.mp4").string();
    std::string error;
    std::unique_ptr<VideoFile> video = VideoFile::Open(path, scale, error);
    ASSERT_TRUE(video) << error;
    for (size_t i = 0; i < shows.size(); ++i) {
      std::vector<uint8_t> rgb(320 * 200 * 3);
      for (size_t y = 0; y < 200; ++y) {
        const Colour& c = shows[i][y < 100 ? 0 : y < 150 ? 1 : 2];
        for (size_t x = 0; x < 320; ++x)
          std::copy(c.begin(), c.end(), rgb.begin() + static_cast<std::ptrdiff_t>(3 * (320 * y + x)));
      }
      ASSERT_TRUE(video->Picture(1 + i, rgb, error)) << error;
    }
    ASSERT_TRUE(video->Close(3, error)) << error;
    video.reset();

    const testing::VideoRead v = testing::ReadVideo(path, {0, 1, 2});
    ASSERT_EQ(v.error, "");
    ASSERT_EQ(v.pictures.size(), 3u);
    const size_t width = 320 * static_cast<size_t>(scale), height = 240 * static_cast<size_t>(scale);
    // Source row y covers output rows from y * 240 / 200; a margin keeps clear of the edges.
    const auto out = [&](size_t y) { return y * height / 200; };
    const size_t margin = 2 * static_cast<size_t>(scale);
    for (size_t i = 0; i < shows.size(); ++i) {
      SCOPED_TRACE(i);
      const std::array<std::pair<size_t, size_t>, 3> bands{{{0, 100}, {100, 150}, {150, 200}}};
      for (size_t b = 0; b < bands.size(); ++b) {
        SCOPED_TRACE(b);
        const std::array<double, 3> m =
            BandColour(v.pictures[i], width, out(bands[b].first) + margin, out(bands[b].second) - margin);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(m[k], shows[i][b][k], 4) << k;
      }
    }
  }
  fs::remove_all(dir);
}

TEST(VideoFile, RefusesWhatItCannotWriteAndLeavesNothing) {
  const fs::path dir = Scratch();
  struct Case {
    std::string path;
    int scale;
    std::string error;
  } cases[] = {
      {(dir / "a.avi").string(), 4,
       "cannot record " + (dir / "a.avi").string() +
           ": the file name must be FILE.mp4 (H.264 and AAC) or FILE.webm (VP9 and Opus)"},
      {(dir / "no" / "a.mp4").string(), 4,
       "cannot create " + (dir / "no" / "a.mp4").string() + ": No such file or directory"},
      {(dir / "no" / "a.webm").string(), 4,
       "cannot create " + (dir / "no" / "a.webm").string() + ": No such file or directory"},
      {(dir / "a.mp4").string(), 9, "cannot record " + (dir / "a.mp4").string() + ": the picture scale must be 1 to 8"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(VideoFile::Open(c.path, c.scale, error), nullptr) << c.path;
    EXPECT_EQ(error, c.error);
  }
  EXPECT_TRUE(fs::is_empty(dir));

  // A show that never showed a picture has nothing to record.
  const std::string path = (dir / "a.mp4").string();
  std::string error;
  std::unique_ptr<VideoFile> video = VideoFile::Open(path, 1, error);
  ASSERT_TRUE(video) << error;
  const std::vector<int16_t> frames(2 * 4800, 100);
  EXPECT_TRUE(video->Sound(0, frames.data(), 4800, error));
  EXPECT_FALSE(video->Close(7, error));
  EXPECT_EQ(error, "no picture was shown in graphics mode, so " + path + " was not kept");
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host
