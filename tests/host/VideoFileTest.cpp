#include "host/VideoFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "VideoRead.h"
#include "common/TestSupport.h"

namespace host {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadBytes;
using testsupport::Scratch;

// A flat 320x200 picture, three bytes a pixel. The file read back is 320x240 and must have the
// same mean colour, so the 200 lines have to fill all 240: black bars would pull a blue of 170
// down to about 142.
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

// The range is in stereo frames, hence the doubling, and both channels count. `to` must be greater
// than `from`, or the division is by zero. A square wave of 12000 gives 12000 / 32768, about 0.37.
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
    // At refresh 10 this is 6858 - 20 = 6838, so the first samples of the wave, from frame 6858
    // on, arrive only with the piece of refresh 11, after two white pictures.
    const uint64_t until = FrameAtRefresh(refresh) - 20;
    std::vector<int16_t> frames;
    for (uint64_t k = mixed; k < until; ++k) {
      const int16_t v = k < FrameAtRefresh(10) ? 0 : (k / 48) % 2 ? 12000 : -12000;
      frames.push_back(v);
      frames.push_back(v);
    }
    ASSERT_TRUE(video.Sound(mixed, frames.data(), frames.size() / 2, error)) << error;
    // The next piece starts where this one ended, so the positions given to Sound leave no gap and
    // no overlap.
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

// The mean colour of the output pixels that show source pixels [x0, x1) x [y0, y1) of a
// decoded picture, a margin of `margin` pixels kept clear of the edges.
std::array<double, 3> RegionColour(const std::vector<uint8_t>& rgb, int scale, std::array<int, 4> source, int margin) {
  const int width = 320 * scale, height = 240 * scale;
  const auto row = [&](int y) { return (y * height + 199) / 200; };  // the first output row of source row y
  std::vector<uint8_t> region;
  for (int y = row(source[2]) + margin; y < row(source[3]) - margin; ++y) {
    for (int x = source[0] * scale + margin; x < source[1] * scale - margin; ++x) {
      const auto at = rgb.begin() + 3 * (static_cast<std::ptrdiff_t>(y) * width + x);
      region.insert(region.end(), at, at + 3);
    }
  }
  return testing::MeanColour(region);
}

// Pictures that change in part, in rows or in a patch of a few columns: what stays keeps
// what it showed, what changes shows the new picture, at even and odd scales, in both
// containers (VP9 is told which blocks changed).
TEST(VideoFile, PicturesThatChangeInPartKeepTheRest) {
  const fs::path dir = Scratch();
  using Colour = std::array<uint8_t, 3>;
  constexpr Colour kBlue{0, 0, 170}, kWhite{255, 255, 255}, kRed{170, 0, 0}, kGreen{0, 170, 0};
  struct Patch {
    std::array<int, 4> area;  // source x0, x1, y0, y1
    Colour colour;
  };
  // Each picture is the one before with one patch painted.
  const std::array<Patch, 4> patches{{
      {{0, 320, 0, 200}, kBlue},
      {{0, 320, 0, 100}, kWhite},
      {{0, 320, 150, 200}, kRed},
      {{200, 260, 40, 80}, kGreen},
  }};
  // Where the pictures are looked at: every patch, and what lies around the last one.
  const std::array<std::array<int, 4>, 6> probes{{
      {0, 320, 0, 40},
      {200, 260, 40, 80},
      {0, 200, 40, 100},
      {260, 320, 40, 100},
      {0, 320, 100, 150},
      {0, 320, 150, 200},
  }};
  const auto inside = [](const std::array<int, 4>& area, int x, int y) {
    return x >= area[0] && x < area[1] && y >= area[2] && y < area[3];
  };
  for (const char* extension : {".mp4", ".webm"}) {
    for (int scale : {4, 3}) {
      SCOPED_TRACE(std::string(extension) + " at " + std::to_string(scale));
      const std::string path = (dir / (std::string("a") + extension)).string();
      std::string error;
      std::unique_ptr<VideoFile> video = VideoFile::Open(path, scale, error);
      ASSERT_TRUE(video) << error;
      std::vector<uint8_t> rgb(320 * 200 * 3);
      for (size_t i = 0; i < patches.size(); ++i) {
        for (int y = 0; y < 200; ++y) {
          for (int x = 0; x < 320; ++x) {
            if (inside(patches[i].area, x, y))
              std::copy(patches[i].colour.begin(), patches[i].colour.end(), rgb.begin() + 3 * (320 * y + x));
          }
        }
        ASSERT_TRUE(video->Picture(1 + i, rgb, error)) << error;
      }
      ASSERT_TRUE(video->Close(patches.size(), error)) << error;
      video.reset();

      const testing::VideoRead v = testing::ReadVideo(path, {0, 1, 2, 3});
      ASSERT_EQ(v.error, "");
      ASSERT_EQ(v.pictures.size(), patches.size());
      for (size_t i = 0; i < patches.size(); ++i) {
        for (const std::array<int, 4>& probe : probes) {
          SCOPED_TRACE("picture " + std::to_string(i) + " at " + std::to_string(probe[0]) + "," +
                       std::to_string(probe[2]));
          Colour want{};
          for (size_t k = 0; k <= i; ++k) {
            if (inside(patches[k].area, probe[0], probe[2])) want = patches[k].colour;
          }
          const std::array<double, 3> m = RegionColour(v.pictures[i], scale, probe, 2 * scale);
          for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(m[k], want[k], 4) << k;
        }
      }
    }
  }
  fs::remove_all(dir);
}

// A show of several seconds, longer than the parts the pictures are encoded in at once:
// every picture different (a block that moves, a background that changes every few
// pictures), some refreshes bringing none, among them where a half second begins. Every
// decoded picture is the one shown at its refresh, and two recordings are the same bytes.
TEST(VideoFile, ALongShowKeepsEveryPictureInItsPlace) {
  const fs::path dir = Scratch();
  constexpr int kPictures = 300;
  const std::set<int> held{35, 36, 70, 104, 105, 140, 141, 142, 299};
  using Colour = std::array<uint8_t, 3>;
  constexpr std::array<Colour, 5> kBackgrounds{{{0, 0, 170}, {170, 0, 0}, {0, 170, 0}, {85, 85, 85}, {170, 85, 0}}};
  const auto background = [&](int i) { return kBackgrounds[static_cast<size_t>(i / 6) % kBackgrounds.size()]; };
  const auto blockX = [](int i) { return i * 7 % 280; };
  for (const char* extension : {".mp4", ".webm"}) {
    SCOPED_TRACE(extension);
    std::vector<uint8_t> first;
    for (const char* run : {"a", "b"}) {
      const std::string path = (dir / (std::string(run) + extension)).string();
      std::string error;
      std::unique_ptr<VideoFile> video = VideoFile::Open(path, 1, error);
      ASSERT_TRUE(video) << error;
      for (int i = 0; i < kPictures; ++i) {
        if (held.count(i) != 0) continue;
        const Colour b = background(i);
        std::vector<uint8_t> rgb = Solid(b[0], b[1], b[2]);
        for (int y = 100; y < 140; ++y) std::fill_n(rgb.begin() + 3 * (320 * y + blockX(i)), 3 * 40, uint8_t{255});
        ASSERT_TRUE(video->Picture(1 + static_cast<uint64_t>(i), rgb, error)) << error;
      }
      ASSERT_TRUE(video->Close(kPictures, error)) << error;
      video.reset();
      if (first.empty()) {
        first = ReadBytes(path);
      } else {
        EXPECT_TRUE(ReadBytes(path) == first) << "two recordings of the same show differ";
      }
    }

    std::vector<size_t> all(kPictures);
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    const testing::VideoRead v = testing::ReadVideo((dir / (std::string("a") + extension)).string(), all);
    ASSERT_EQ(v.error, "");
    ASSERT_EQ(v.pictures.size(), static_cast<size_t>(kPictures));
    int shown = 0;
    for (int i = 0; i < kPictures; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(v.pictureNumbers[static_cast<size_t>(i)] - v.pictureNumbers[0], i);
      if (held.count(i) == 0) shown = i;
      const std::array<double, 3> block =
          RegionColour(v.pictures[static_cast<size_t>(i)], 1, {blockX(shown), blockX(shown) + 40, 100, 140}, 3);
      const std::array<double, 3> above = RegionColour(v.pictures[static_cast<size_t>(i)], 1, {0, 320, 0, 90}, 3);
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(block[k], 255, 6) << k;
        EXPECT_NEAR(above[k], background(shown)[k], 6) << k;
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
