// The video module: the encoders and muxers of the system's media libraries behind
// VideoFile. It is a library of its own, loaded only by a run that records, so that the
// programs start without the media libraries' hundred-odd dependencies.
#include "host/VideoFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
#include <x264.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace host {
namespace {

constexpr int kSourceWidth = 320;
constexpr int kSourceHeight = 200;
// A key picture every second in H.264, so that a player can seek; the file is written in
// parts of half that. VP9 has one where each part begins.
constexpr int kKeyInterval = VideoFile::kFrameRate;
constexpr int kPartMs = 500;
// Threads of x264 (see X264Lane). For VP9: the libvpx encoders that take the show's
// parts in turn (each holds about 110 MB at 1280x960), the pictures of a part, and the
// threads of each encoder: one, its own.
constexpr int kEncoderThreads = 16;
// x264's constant quantiser.
constexpr int kQuantiser = 18;
constexpr size_t kLanes = 4;
constexpr int64_t kPartPictures = VideoFile::kFrameRate * kPartMs / 1000;
constexpr int kVp9Threads = 1;
// The pictures waiting for x264: enough to keep it busy, few enough that a killed run
// loses little more than the part being written.
constexpr size_t kCodecQueue = 4;
// The sound's encoder frames waiting for it (1024 mix frames each for AAC).
constexpr size_t kSoundQueue = 16;
// libvpx's constant quality, 0 to 63.
constexpr int kVp9Quality = 32;
constexpr AVRational kPictureTime{1, static_cast<int>(VideoFile::kFrameRate)};

// How each container is filled: its muxer, the codecs and the encoder tried first for
// each.
struct Recipe {
  std::string_view extension;
  const char* muxer;
  AVCodecID videoCodec;
  const char* videoName;  // for messages
  const char* videoEncoder;
  AVCodecID audioCodec;
  const char* audioName;
  const char* audioEncoder;
  int64_t audioBitRate;
};

constexpr std::array<Recipe, 2> kRecipes{{
    {".mp4", "mp4", AV_CODEC_ID_H264, "H.264", "libx264", AV_CODEC_ID_AAC, "AAC", "aac", 192000},
    {".webm", "webm", AV_CODEC_ID_VP9, "VP9", "libvpx-vp9", AV_CODEC_ID_OPUS, "Opus", "libopus", 160000},
}};

std::string Reason(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

const Recipe* RecipeFor(std::string_view path) {
  const VideoContainer* c = VideoContainerFor(path);
  if (c == nullptr) return nullptr;
  for (const Recipe& r : kRecipes) {
    if (r.extension == c->extension) return &r;
  }
  return nullptr;
}

// The preferred encoder first, then every other one this build has for the codec (a
// hardware one among them opens only where its hardware is).
std::vector<const AVCodec*> Candidates(AVCodecID id, const char* preferred) {
  std::vector<const AVCodec*> list;
  if (const AVCodec* c = avcodec_find_encoder_by_name(preferred); c != nullptr && c->id == id) list.push_back(c);
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it)) {
    if (av_codec_is_encoder(c) && c->id == id && std::find(list.begin(), list.end(), c) == list.end())
      list.push_back(c);
  }
  return list;
}

struct Context {
  AVCodecContext* p = nullptr;
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { avcodec_free_context(&p); }
};

// A context for `codec`, null (with `why`) when there is no memory for one.
bool Allocate(Context& c, const AVCodec* codec, std::string& why) {
  c.p = avcodec_alloc_context3(codec);
  if (c.p == nullptr) why = "out of memory";
  return c.p != nullptr;
}

// Opens the context with `options`, which it frees; the context on success, else null
// with the reason in `why`.
AVCodecContext* OpenWith(Context& c, const AVCodec* codec, AVDictionary* options, std::string& why) {
  const int r = avcodec_open2(c.p, codec, &options);
  av_dict_free(&options);
  if (r < 0) {
    why = Reason(r);
    return nullptr;
  }
  return std::exchange(c.p, nullptr);
}

// The pictures are made in 4:2:0, which every player takes.
bool TakesYuv420(const AVCodec* codec) {
  if (codec->pix_fmts == nullptr) return true;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
    if (*f == AV_PIX_FMT_YUV420P) return true;
  }
  return false;
}

// The sample layouts the mix is converted to, in the order they are preferred.
constexpr std::array<AVSampleFormat, 4> kSampleFormats{AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT,
                                                       AV_SAMPLE_FMT_S16P};

AVSampleFormat SampleFormatFor(const AVCodec* codec) {
  if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_S16;
  for (AVSampleFormat want : kSampleFormats) {
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
      if (*f == want) return want;
    }
  }
  return AV_SAMPLE_FMT_NONE;
}

// Opens `codec` for the picture; the reason in `why` when it cannot.
AVCodecContext* OpenVideo(const AVCodec* codec, int width, int height, bool globalHeader, std::string& why) {
  if (!TakesYuv420(codec)) {
    why = "it does not take 4:2:0 pictures";
    return nullptr;
  }
  Context c;
  if (!Allocate(c, codec, why)) return nullptr;
  c.p->width = width;
  c.p->height = height;
  c.p->sample_aspect_ratio = {1, 1};
  c.p->time_base = kPictureTime;
  c.p->framerate = {static_cast<int>(VideoFile::kFrameRate), 1};
  c.p->pix_fmt = AV_PIX_FMT_YUV420P;
  c.p->gop_size = kKeyInterval;
  c.p->color_range = AVCOL_RANGE_MPEG;
  c.p->colorspace = AVCOL_SPC_BT709;
  c.p->color_primaries = AVCOL_PRI_BT709;
  c.p->color_trc = AVCOL_TRC_BT709;
  // A fixed count, not the machine's: each encoder's output depends on its thread count
  // and on nothing else, so equal runs give equal files anywhere.
  c.p->thread_count = kEncoderThreads;
  c.p->flags |= AV_CODEC_FLAG_BITEXACT;
  if (globalHeader) c.p->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The quickest settings that keep the hard edges of whole-pixel scaling clean: H.264
  // without its deblocking filter (which would soften them) but with CABAC, which keeps
  // the file near the size of the slower presets, at a constant quantiser (a quality
  // target would have x264 measure every picture at half size on the calling thread
  // first); VP9 at its quickest real-time speed, the rows and four tile columns of a
  // picture encoded side by side.
  AVDictionary* options = nullptr;
  const std::string_view name = codec->name;
  if (name == "libx264") {
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "qp", "18", 0);
    av_dict_set(&options, "x264-params", "cabac=1", 0);
  } else if (name == "libvpx-vp9") {
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "crf", "30", 0);
    av_dict_set(&options, "b", "0", 0);
    av_dict_set(&options, "row-mt", "1", 0);
    av_dict_set(&options, "tile-columns", "2", 0);
  } else {
    c.p->bit_rate = 8'000'000;
  }
  return OpenWith(c, codec, options, why);
}

AVCodecContext* OpenAudio(const AVCodec* codec, int64_t bitRate, bool globalHeader, std::string& why) {
  const AVSampleFormat format = SampleFormatFor(codec);
  if (format == AV_SAMPLE_FMT_NONE) {
    why = "no sample format it takes";
    return nullptr;
  }
  Context c;
  if (!Allocate(c, codec, why)) return nullptr;
  c.p->sample_rate = static_cast<int>(VideoFile::kSoundRate);
  av_channel_layout_default(&c.p->ch_layout, 2);
  c.p->sample_fmt = format;
  c.p->bit_rate = bitRate;
  c.p->time_base = {1, static_cast<int>(VideoFile::kSoundRate)};
  c.p->thread_count = 1;
  c.p->flags |= AV_CODEC_FLAG_BITEXACT;
  if (globalHeader) c.p->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The built-in Opus encoder counts as experimental; it is only reached without libopus.
  if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) c.p->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  AVDictionary* options = nullptr;
  // The native AAC encoder's default search takes three times as long as its quick coder,
  // all of it on the calling thread; at 192 kbit/s the quick one serves.
  if (std::string_view(codec->name) == "aac") av_dict_set(&options, "aac_coder", "fast", 0);
  return OpenWith(c, codec, options, why);
}

// Each pixel's N copies in one store, not N.
template <int N>
void WidenBy(const uint8_t* in, uint8_t* out, int count) {
  for (int x = 0; x < count; ++x) {
    const uint64_t copies = in[x] * 0x0101010101010101ull;
    std::memcpy(out + N * x, &copies, N);
  }
}

// `count` source pixels, each `n` times (1 to 8).
void Widen(const uint8_t* in, uint8_t* out, int n, int count) {
  switch (n) {
    case 1: std::memcpy(out, in, static_cast<size_t>(count)); break;
    case 2: WidenBy<2>(in, out, count); break;
    case 3: WidenBy<3>(in, out, count); break;
    case 4: WidenBy<4>(in, out, count); break;
    case 5: WidenBy<5>(in, out, count); break;
    case 6: WidenBy<6>(in, out, count); break;
    case 7: WidenBy<7>(in, out, count); break;
    default: WidenBy<8>(in, out, count); break;
  }
}

constexpr size_t kSourcePixels = size_t{kSourceWidth} * kSourceHeight;

// The monitor's full-range RGB in the studio-range BT.709 Y, Cb and Cr that players
// expect, in 16-bit fixed point, rounded to nearest: Y, Cb, Cr in bytes 0, 1, 2.
constexpr uint32_t Yuv709(uint32_t r, uint32_t g, uint32_t b) {
  const int32_t ri = static_cast<int32_t>(r), gi = static_cast<int32_t>(g), bi = static_cast<int32_t>(b);
  constexpr int32_t kHalf = 1 << 15;
  const int32_t y = (11966 * ri + 40254 * gi + 4064 * bi + (16 << 16) + kHalf) >> 16;
  const int32_t cb = (-6596 * ri - 22189 * gi + 28784 * bi + (128 << 16) + kHalf) >> 16;
  const int32_t cr = (28784 * ri - 26145 * gi - 2639 * bi + (128 << 16) + kHalf) >> 16;
  return static_cast<uint32_t>(y) | static_cast<uint32_t>(cb) << 8 | static_cast<uint32_t>(cr) << 16;
}

// A picture of 256 colours at most, each converted once: a direct-mapped table keyed by
// the colour.
class ColourCache {
public:
  uint32_t Of(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t key = uint32_t{r} << 16 | uint32_t{g} << 8 | b;
    Entry& e = entries_[(key * 0x9E3779B1u) >> (32 - kBits)];
    if (e.key != key + 1) e = {key + 1, Yuv709(r, g, b)};
    return e.yuv;
  }

private:
  static constexpr int kBits = 12;
  struct Entry {
    uint32_t key = 0;  // the colour plus one; 0 is empty
    uint32_t yuv = 0;
  };
  std::array<Entry, size_t{1} << kBits> entries_{};
};

// Turns the shown 320x200 RGB pictures into the encoders' scaled 4:2:0, remembering the
// picture before so that only what changed is made again.
class Scaler {
public:
  // `mapped`: also tell which 16x16 blocks of the picture changed (for libvpx).
  Scaler(int scale, bool mapped) : scale_(scale), mapped_(mapped) {
    width_ = kSourceWidth * scale;
    height_ = kSourceWidth * 3 / 4 * scale;
    sourceColumn_.resize(static_cast<size_t>(width_));
    sourceRow_.resize(static_cast<size_t>(height_));
    for (int x = 0; x < width_; ++x) sourceColumn_[static_cast<size_t>(x)] = x * kSourceWidth / width_;
    for (int y = 0; y < height_; ++y) sourceRow_[static_cast<size_t>(y)] = y * kSourceHeight / height_;
    activeColumns_ = (width_ + 15) / 16;
    cellTaken_.resize(kSourceHeight * static_cast<size_t>(activeColumns_));
    active_.resize(static_cast<size_t>(activeColumns_ * ((height_ + 15) / 16)));
    blockSpans_.assign(static_cast<size_t>(activeColumns_), {kSourceWidth, -1});
    blockRows_.assign(kSourceHeight, {height_, -1});
    for (int x = 0; x < width_; ++x) {
      auto& b = blockSpans_[static_cast<size_t>(x / 16)];
      const int column = sourceColumn_[static_cast<size_t>(x)];
      b = {std::min(b.first, column), std::max(b.second, column)};
    }
    for (int y = 0; y < height_; ++y) {
      auto& b = blockRows_[static_cast<size_t>(sourceRow_[static_cast<size_t>(y)])];
      b = {std::min(b.first, y / 16), std::max(b.second, y / 16)};
    }
    for (std::vector<uint8_t>& plane : planes_) plane.resize(kSourcePixels);
    shown_.resize(kSourcePixels * 3);
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  int ActiveColumns() const { return activeColumns_; }
  // Each 16x16 block of the last picture scaled: whether it differs from the one before.
  const std::vector<uint8_t>& Active() const { return active_; }

  // Colours are converted at the source's size and the planes then scaled by whole
  // pixels; each chroma sample of 4:2:0 is the mean of the four pixels it covers. Only the
  // blocks that changed since the last picture are made again: the planes `data` (rows
  // `linesize` apart) keep the rest.
  void Scale(const uint8_t* rgb, uint8_t* const data[3], const int linesize[3]) {
    Take(rgb);
    held_ = Draw(data, linesize, held_);
  }

  // Takes the next picture, 320x200 RGB, at the source's size.
  void Take(const uint8_t* rgb) {
    constexpr size_t kRowBytes = size_t{kSourceWidth} * 3;
    const bool drawn = taken_ > 0;
    ++taken_;
    if (mapped_) std::fill(active_.begin(), active_.end(), static_cast<uint8_t>(drawn ? 0 : 1));
    for (size_t y = 0; y < kSourceHeight; ++y) {
      const uint8_t* in = rgb + y * kRowBytes;
      uint8_t* before = shown_.data() + y * kRowBytes;
      if (drawn && std::memcmp(in, before, kRowBytes) == 0) continue;
      rowTaken_[y] = taken_;
      // Only the pixels that changed are converted again; the planes keep the rest.
      std::array<uint8_t, kSourceWidth> differs;
      for (size_t x = 0; x < kSourceWidth; ++x) {
        differs[x] = static_cast<uint8_t>(!drawn || ((in[3 * x] ^ before[3 * x]) | (in[3 * x + 1] ^ before[3 * x + 1]) |
                                                     (in[3 * x + 2] ^ before[3 * x + 2])) != 0);
      }
      for (int bx = 0; bx < activeColumns_; ++bx) {
        const auto [first, last] = blockSpans_[static_cast<size_t>(bx)];
        uint8_t any = 0;
        for (int x = first; x <= last; ++x) any |= differs[static_cast<size_t>(x)];
        if (any == 0) continue;
        cellTaken_[y * static_cast<size_t>(activeColumns_) + static_cast<size_t>(bx)] = taken_;
        if (!mapped_ || !drawn) continue;
        for (int by = blockRows_[y].first; by <= blockRows_[y].second; ++by)
          active_[static_cast<size_t>(by * activeColumns_ + bx)] = 1;
      }
      std::memcpy(before, in, kRowBytes);
      uint32_t key = 0, yuv = 0;
      bool known = false;
      for (size_t x = 0, p = y * kSourceWidth; x < kSourceWidth; ++x, ++p, in += 3) {
        if (differs[x] == 0) continue;
        // Runs of one colour are common.
        const uint32_t colour = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
        if (!known || colour != key) yuv = colours_.Of(in[0], in[1], in[2]);
        key = colour;
        known = true;
        planes_[0][p] = static_cast<uint8_t>(yuv);
        planes_[1][p] = static_cast<uint8_t>(yuv >> 8);
        planes_[2][p] = static_cast<uint8_t>(yuv >> 16);
      }
    }
  }

  // Scales the last picture taken into the planes `data`, which hold the one taken
  // `held`-th (0: none), so that only the blocks changed since then are made again; gives
  // what they hold now.
  int64_t Draw(uint8_t* const data[3], const int linesize[3], int64_t held) {
    const auto row = [this](int y) { return sourceRow_[static_cast<size_t>(y)]; };
    const auto column = [this](int x) { return sourceColumn_[static_cast<size_t>(x)]; };
    const auto source = [this](int plane, int y) {
      return planes_[static_cast<size_t>(plane)].data() + static_cast<ptrdiff_t>(y) * kSourceWidth;
    };
    // Each source row's runs of columns of blocks that changed since `held`, [first, end).
    std::array<std::vector<std::pair<int, int>>, kSourceHeight>& runs = runs_;
    for (size_t y = 0; y < kSourceHeight; ++y) {
      runs[y].clear();
      if (held != 0 && rowTaken_[y] <= held) continue;
      const int64_t* cells = cellTaken_.data() + y * static_cast<size_t>(activeColumns_);
      for (int bx = 0; bx < activeColumns_; ++bx) {
        if (held != 0 && cells[bx] <= held) continue;
        if (!runs[y].empty() && runs[y].back().second == bx) {
          runs[y].back().second = bx + 1;
        } else {
          runs[y].emplace_back(bx, bx + 1);
        }
      }
    }
    // Where a block is a whole number of source pixels wide, its pixels are widened;
    // elsewhere each is looked up.
    const bool whole = 16 % scale_ == 0;
    for (int y = 0; y < height_; ++y) {
      uint8_t* out = data[0] + static_cast<ptrdiff_t>(y) * linesize[0];
      const uint8_t* in = source(0, row(y));
      // A row that shows the same source row as the one above: that one is new too.
      const bool copy = y > 0 && row(y) == row(y - 1);
      for (const auto& [first, end] : runs[static_cast<size_t>(row(y))]) {
        const int x0 = 16 * first, x1 = std::min(width_, 16 * end);
        if (copy) {
          std::memcpy(out + x0, out + x0 - linesize[0], static_cast<size_t>(x1 - x0));
        } else if (whole) {
          Widen(in + x0 / scale_, out + x0, scale_, (x1 - x0) / scale_);
        } else {
          for (int x = x0; x < x1; ++x) out[x] = in[column(x)];
        }
      }
    }
    // Each chroma sample is the mean of the four pixels it covers; a column of blocks is
    // eight samples wide.
    std::vector<std::pair<int, int>>& both = both_;
    std::array<uint8_t, kSourceWidth> mean{};
    for (int y = 0; y < height_ / 2; ++y) {
      const int r0 = row(2 * y), r1 = row(2 * y + 1);
      const bool copy = y > 0 && r0 == row(2 * y - 2) && r1 == row(2 * y - 1);
      // The runs of either source row.
      const auto& a = runs[static_cast<size_t>(r0)];
      const auto& b = runs[static_cast<size_t>(r1)];
      both.clear();
      both.insert(both.end(), a.begin(), a.end());
      if (r1 != r0) both.insert(both.end(), b.begin(), b.end());
      for (int plane = 1; plane <= 2; ++plane) {
        const int stride = linesize[plane];
        uint8_t* out = data[plane] + static_cast<ptrdiff_t>(y) * stride;
        const uint8_t* top = source(plane, r0);
        const uint8_t* bottom = source(plane, r1);
        for (const auto& [first, end] : both) {
          const int x0 = 8 * first, x1 = std::min(width_ / 2, 8 * end);
          if (copy) {
            std::memcpy(out + x0, out + x0 - stride, static_cast<size_t>(x1 - x0));
          } else if (whole && scale_ % 2 == 0) {
            // Both pixels of a sample's pair show the same source pixel.
            const int s0 = 2 * x0 / scale_, count = 2 * (x1 - x0) / scale_;
            const uint8_t* in = top;
            if (top != bottom) {
              for (int x = s0; x < s0 + count; ++x) mean[x] = static_cast<uint8_t>((top[x] + bottom[x] + 1) / 2);
              in = mean.data();
            }
            Widen(in + s0, out + x0, scale_ / 2, count);
          } else {
            for (int x = x0; x < x1; ++x) {
              const int left = column(2 * x), right = column(2 * x + 1);
              out[x] = static_cast<uint8_t>((top[left] + top[right] + bottom[left] + bottom[right] + 2) / 4);
            }
          }
        }
      }
    }
    return taken_;
  }

private:
  int scale_ = 1, width_ = 0, height_ = 0;
  bool mapped_ = false;
  std::vector<int> sourceColumn_, sourceRow_;  // the whole source pixel each output pixel shows
  ColourCache colours_;
  std::array<std::vector<uint8_t>, 3> planes_;     // the shown picture in 4:4:4 at its own size
  std::vector<uint8_t> shown_;                     // and in RGB, as it came
  int64_t taken_ = 0;                              // pictures so far
  std::array<int64_t, kSourceHeight> rowTaken_{};  // the picture each row last changed in
  std::vector<int64_t> cellTaken_;                 // and each row's part in each column of blocks
  // Draw's: each source row's runs of columns of blocks to make again, and those of a
  // chroma row's two.
  std::array<std::vector<std::pair<int, int>>, kSourceHeight> runs_;
  std::vector<std::pair<int, int>> both_;
  int64_t held_ = 0;  // what Scale's planes hold
  std::vector<uint8_t> active_;
  int activeColumns_ = 0;
  std::vector<std::pair<int, int>> blockSpans_;  // the source columns each column of blocks shows
  std::vector<std::pair<int, int>> blockRows_;   // the rows of blocks each source row touches
};

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// Adds every packet `context` has ready to `out`, through `scratch`, after the call that
// sent it a frame gave back `sent`; false, with `why`, when either failed.
bool TakePackets(AVCodecContext* context, int sent, AVPacket* scratch, std::vector<PacketPtr>& out, std::string& why) {
  int r = sent;
  while (r >= 0) {
    r = avcodec_receive_packet(context, scratch);
    if (r < 0) break;
    PacketPtr p(av_packet_alloc());
    if (p == nullptr) {
      why = "out of memory";
      return false;
    }
    av_packet_move_ref(p.get(), scratch);
    out.push_back(std::move(p));
  }
  if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
  why = Reason(r);
  return false;
}

// A picture, or a frame of sound, handed to an encoder's thread.
struct Job {
  std::vector<uint8_t> data;  // the picture's RGB or the sound's samples; empty: the picture before again
  int64_t pts = 0;
  bool first = false;  // of its part: the encoder has not seen the picture before
  bool end = false;    // no picture: the show is over, so give back all that is held
};

// One encoder of a lane, used only on the lane's thread.
class LaneEncoder {
public:
  LaneEncoder() = default;
  LaneEncoder(const LaneEncoder&) = delete;
  LaneEncoder& operator=(const LaneEncoder&) = delete;
  virtual ~LaneEncoder() = default;
  // Adds the packets `job` gives to `out`; false, with `why`, when the encoder fails.
  virtual bool Encode(Job& job, std::vector<PacketPtr>& out, std::string& why) = 0;
};

// The pictures' encoders, each on a thread of the module's own that also scales its
// pictures, while the program's thread only copies each picture into a queue. The show is
// cut into parts of `partPictures` that the lanes take in turn (with one lane the show is
// one part); part k always goes to lane k % lanes, and the packets come back in the
// show's order, so the file is the same whatever the timing. Each lane holds at most
// `queued` pictures, which bounds both memory and how far the pictures lag the sound.
class EncoderLanes {
public:
  using Opener = std::function<std::unique_ptr<LaneEncoder>(std::string& why)>;

  EncoderLanes(size_t lanes, int64_t partPictures, size_t queued)
      : lanes_(lanes),
        part_(partPictures),
        queued_(queued) {
    if (lanes > 1) last_.resize(kSourcePixels * 3);
  }
  EncoderLanes(const EncoderLanes&) = delete;
  EncoderLanes& operator=(const EncoderLanes&) = delete;
  ~EncoderLanes() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (Lane& lane : lanes_) {
      if (lane.thread.joinable()) lane.thread.join();
    }
  }

  // Opens each lane's encoder with `open` on the lane's own thread, all at once (libvpx's
  // each clear some 100 MB).
  bool Start(const Opener& open, std::string& why) {
    for (Lane& lane : lanes_) {
      lane.opening = true;
      try {
        lane.thread = std::thread([this, &lane, &open] {
          std::string failure;
          std::unique_ptr<LaneEncoder> encoder = open(failure);
          {
            std::lock_guard<std::mutex> lock(mutex_);
            lane.opening = false;
            lane.encoder = std::move(encoder);
            if (lane.encoder == nullptr && failure_.empty()) failure_ = failure;
          }
          changed_.notify_all();
          Work(lane);
        });
      } catch (const std::system_error& e) {
        lane.opening = false;
        why = std::string("no thread for the encoder: ") + e.what();
        break;
      }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] {
      return std::none_of(lanes_.begin(), lanes_.end(), [](const Lane& lane) { return lane.opening; });
    });
    if (why.empty()) why = failure_;
    return why.empty();
  }

  // Hands over the 320x200 RGB picture `rgb` as picture `pts` (the one after the last);
  // null: the picture before again. Waits while its lane holds a whole part still. False,
  // with `why`, once an encoder has failed.
  bool Send(const uint8_t* rgb, int64_t pts, std::string& why) {
    Job job;
    job.pts = pts;
    job.first = pts == 0 || (lanes_.size() > 1 && pts % part_ == 0);
    if (lanes_.size() > 1) {
      if (rgb != nullptr) {
        std::memcpy(last_.data(), rgb, last_.size());
      } else if (job.first) {
        // The part's encoder has not seen the picture before: it had the part before last.
        rgb = last_.data();
      }
    }
    return Queue(std::move(job), rgb, kSourcePixels * 3, why);
  }

  // Hands over `bytes` of `data` (the sound's samples) as job `pts`, the one after the last.
  bool SendSamples(const void* data, size_t bytes, int64_t pts, std::string& why) {
    Job job;
    job.pts = pts;
    return Queue(std::move(job), static_cast<const uint8_t*>(data), bytes, why);
  }

  // After the last picture, `pictures` of them: has the encoders give back what they hold.
  bool Finish(int64_t pictures, std::string& why) {
    Job job;
    job.pts = pictures;
    job.end = true;
    return Queue(std::move(job), nullptr, 0, why);
  }

  // Hands each packet encoded so far, in order, to `write`; with `all`, first waits for
  // everything sent.
  bool Receive(bool all, const std::function<bool(AVPacket*)>& write, std::string& why) {
    while (true) {
      std::vector<PacketPtr> packets;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        Lane& lane = LaneOf(written_);
        if (all) {
          changed_.wait(lock, [&] { return !lane.encoded.empty() || written_ >= sent_ || !failure_.empty(); });
        }
        if (!failure_.empty()) {
          why = failure_;
          return false;
        }
        if (lane.encoded.empty()) return true;
        packets = std::move(lane.encoded.front());
        lane.encoded.pop_front();
      }
      ++written_;
      for (PacketPtr& p : packets) {
        if (!write(p.get())) return false;
      }
    }
  }

private:
  struct Lane {
    std::unique_ptr<LaneEncoder> encoder;
    std::deque<Job> queue;  // sent, not yet taken
    bool opening = false, busy = false;
    std::deque<std::vector<PacketPtr>> encoded;  // what each job done gave
    std::thread thread;
  };

  Lane& LaneOf(int64_t pts) { return lanes_[static_cast<size_t>(pts / part_) % lanes_.size()]; }

  bool Queue(Job job, const uint8_t* data, size_t bytes, std::string& why) {
    Lane& lane = LaneOf(job.pts);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return lane.queue.size() + (lane.busy ? 1 : 0) < queued_ || !failure_.empty(); });
    if (!failure_.empty()) {
      why = failure_;
      return false;
    }
    if (data != nullptr && !spare_.empty()) {
      job.data = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    if (data != nullptr) job.data.assign(data, data + bytes);
    lock.lock();
    ++sent_;
    lane.queue.push_back(std::move(job));
    changed_.notify_all();
    return true;
  }

  // A lane's thread: encodes each job in turn until the destructor.
  void Work(Lane& lane) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return stop_ || !lane.queue.empty(); });
      if (stop_) return;
      Job job = std::move(lane.queue.front());
      lane.queue.pop_front();
      lane.busy = true;
      lock.unlock();
      std::vector<PacketPtr> out;
      std::string failure;
      // A lane whose encoder did not open has failed already: no job reaches it.
      const bool done = lane.encoder->Encode(job, out, failure);
      lock.lock();
      lane.busy = false;
      lane.encoded.push_back(std::move(out));
      if (!done && failure_.empty()) failure_ = failure;
      if (!job.data.empty()) spare_.push_back(std::move(job.data));
      changed_.notify_all();
    }
  }

  std::vector<Lane> lanes_;
  int64_t part_ = 1;
  size_t queued_ = 1;
  std::vector<uint8_t> last_;  // the last picture sent, in RGB, for a lane that had not seen it
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> spare_;  // pictures done with, buffers to reuse
  int64_t sent_ = 0, written_ = 0;           // jobs
  bool stop_ = false;
  std::string failure_;
};

// An encoder of libavcodec on a lane: H.264 where libx264 cannot be driven directly.
class CodecLane final : public LaneEncoder {
public:
  CodecLane(AVCodecContext* context, int scale) : context_(context), scaler_(scale, false) {}
  ~CodecLane() override {
    avcodec_free_context(&context_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
  }

  bool Open(std::string& why) {
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (picture_ != nullptr) {
      picture_->format = AV_PIX_FMT_YUV420P;
      picture_->width = scaler_.Width();
      picture_->height = scaler_.Height();
    }
    if (picture_ == nullptr || packet_ == nullptr || av_frame_get_buffer(picture_, 0) < 0) {
      why = "out of memory";
      return false;
    }
    return true;
  }

  bool Encode(Job& job, std::vector<PacketPtr>& out, std::string& why) override {
    if (!job.end) {
      // The encoder may still hold the last frame; making it writable copies what it
      // held, which the scaler keeps where the picture is unchanged.
      const int r = av_frame_make_writable(picture_);
      if (r < 0) return Failed(r, why);
      if (!job.data.empty()) scaler_.Scale(job.data.data(), picture_->data, picture_->linesize);
      picture_->pts = job.pts;
    }
    return TakePackets(context_, avcodec_send_frame(context_, job.end ? nullptr : picture_), packet_, out, why);
  }

private:
  static bool Failed(int code, std::string& why) {
    why = Reason(code);
    return false;
  }

  AVCodecContext* context_ = nullptr;
  Scaler scaler_;
  AVFrame* picture_ = nullptr;  // scaled, in the encoder's 4:2:0
  AVPacket* packet_ = nullptr;
};

// H.264 straight from libx264, which libavcodec's wrapper does not tell which macroblocks
// show what they showed in the picture before: told, x264 skips them without looking, and
// most of a picture here is such (the whole of one that repeats). The lane's thread
// scales each picture; x264's calls run on a thread of this lane's own (x264 copies each
// picture in and hands it to its threads on the thread that calls it), so that the two
// overlap. The output depends only on the pictures, the settings and the thread count.
class X264Lane final : public LaneEncoder {
public:
  explicit X264Lane(const Scaler& scaler) : scaler_(scaler) {}
  ~X264Lane() override {
    if (caller_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      caller_.join();
    }
    if (encoder_ != nullptr) x264_encoder_close(encoder_);
  }

  // Opens the encoder; its parameter sets (SPS and PPS, with start codes) in `headers`.
  bool Open(std::vector<uint8_t>& headers, std::string& why) {
    x264_param_t p;
    if (x264_param_default_preset(&p, "ultrafast", nullptr) < 0) {
      why = "libx264 has no ultrafast preset";
      return false;
    }
    width_ = scaler_.Width();
    height_ = scaler_.Height();
    p.i_log_level = X264_LOG_NONE;
    p.i_threads = kEncoderThreads;
    p.b_deterministic = 1;
    p.i_width = width_;
    p.i_height = height_;
    p.i_csp = X264_CSP_I420;
    p.i_fps_num = static_cast<uint32_t>(VideoFile::kFrameRate);
    p.i_fps_den = 1;
    p.i_timebase_num = static_cast<uint32_t>(kPictureTime.num);
    p.i_timebase_den = static_cast<uint32_t>(kPictureTime.den);
    p.b_vfr_input = 0;
    p.i_keyint_max = kKeyInterval;
    p.rc.i_rc_method = X264_RC_CQP;
    p.rc.i_qp_constant = kQuantiser;
    p.b_cabac = 1;
    p.b_repeat_headers = 0;
    p.b_annexb = 1;
    p.vui.i_sar_width = 1;
    p.vui.i_sar_height = 1;
    p.vui.b_fullrange = 0;
    p.vui.i_colorprim = 1;  // BT.709
    p.vui.i_transfer = 1;
    p.vui.i_colmatrix = 1;
    p.analyse.b_mb_info = 1;
    encoder_ = x264_encoder_open(&p);
    if (encoder_ == nullptr) {
      why = "libx264 cannot open its encoder";
      return false;
    }
    x264_nal_t* nal = nullptr;
    int count = 0;
    if (x264_encoder_headers(encoder_, &nal, &count) < 0) {
      why = "libx264 gives no parameter sets";
      return false;
    }
    for (int i = 0; i < count; ++i) {
      if (nal[i].i_type == NAL_SPS || nal[i].i_type == NAL_PPS)
        headers.insert(headers.end(), nal[i].p_payload, nal[i].p_payload + nal[i].i_payload);
    }
    const size_t luma = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    for (Slot& slot : slots_) {
      slot.planes.resize(luma * 3 / 2);
      free_.push_back(&slot);
    }
    // A map for each picture x264 may hold at once, used in turn: it reads a picture's
    // map while it encodes it, after the call that took it in.
    const size_t held = static_cast<size_t>(x264_encoder_maximum_delayed_frames(encoder_)) + kSlots + 1;
    maps_.assign(held, std::vector<uint8_t>(scaler_.Active().size()));
    try {
      caller_ = std::thread([this] { Call(); });
    } catch (const std::system_error& e) {
      why = std::string("no thread for the encoder: ") + e.what();
      return false;
    }
    return true;
  }

  bool Encode(Job& job, std::vector<PacketPtr>& out, std::string& why) override {
    Slot* slot = nullptr;
    if (!job.end) {
      std::vector<uint8_t>& map = maps_[nextMap_++ % maps_.size()];
      if (job.data.empty()) {
        std::fill(map.begin(), map.end(), static_cast<uint8_t>(X264_MBINFO_CONSTANT));
      } else {
        scaler_.Take(job.data.data());
        const std::vector<uint8_t>& active = scaler_.Active();
        for (size_t i = 0; i < map.size(); ++i) map[i] = active[i] != 0 ? 0 : X264_MBINFO_CONSTANT;
      }
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || !failure_.empty(); });
        if (!failure_.empty()) {
          why = failure_;
          return false;
        }
        slot = free_.back();
        free_.pop_back();
      }
      const size_t luma = static_cast<size_t>(width_) * static_cast<size_t>(height_);
      uint8_t* const data[3] = {slot->planes.data(), slot->planes.data() + luma, slot->planes.data() + luma * 5 / 4};
      const int linesize[3] = {width_, width_ / 2, width_ / 2};
      slot->held = scaler_.Draw(data, linesize, slot->held);
      slot->map = map.data();
      slot->pts = job.pts;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.push_back(slot);
    changed_.notify_all();
    // At the end, what x264 holds back comes once it has taken everything.
    if (job.end) changed_.wait(lock, [&] { return drained_ || !failure_.empty(); });
    for (PacketPtr& p : encoded_) out.push_back(std::move(p));
    encoded_.clear();
    why = failure_;
    return why.empty();
  }

private:
  // A scaled picture for x264, and which of the scaler's pictures it shows.
  struct Slot {
    std::vector<uint8_t> planes;  // Y, then U, then V, each without padding
    int64_t held = 0;
    uint8_t* map = nullptr;  // which macroblocks are as before, X264_MBINFO_CONSTANT
    int64_t pts = 0;
  };
  static constexpr size_t kSlots = 3;  // being scaled, waiting, being taken in

  // The thread of x264's calls: takes each picture (null: the end, then gives back all
  // x264 holds) and keeps the packets, until the destructor.
  void Call() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
      if (stop_) return;
      Slot* slot = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      std::vector<PacketPtr> got;
      std::string failure;
      x264_nal_t* nal = nullptr;
      int count = 0;
      x264_picture_t picture;
      if (slot != nullptr) {
        x264_picture_t in;
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_I420;
        in.img.i_plane = 3;
        const size_t luma = static_cast<size_t>(width_) * static_cast<size_t>(height_);
        in.img.plane[0] = slot->planes.data();
        in.img.plane[1] = slot->planes.data() + luma;
        in.img.plane[2] = slot->planes.data() + luma * 5 / 4;
        in.img.i_stride[0] = width_;
        in.img.i_stride[1] = in.img.i_stride[2] = width_ / 2;
        in.i_pts = slot->pts;
        in.prop.mb_info = slot->map;
        const int size = x264_encoder_encode(encoder_, &nal, &count, &in, &picture);
        Keep(size, nal, picture, got, failure);
      } else {
        while (failure.empty() && x264_encoder_delayed_frames(encoder_) > 0) {
          const int size = x264_encoder_encode(encoder_, &nal, &count, nullptr, &picture);
          Keep(size, nal, picture, got, failure);
        }
      }
      lock.lock();
      for (PacketPtr& p : got) encoded_.push_back(std::move(p));
      if (slot != nullptr) free_.push_back(slot);
      if (slot == nullptr) drained_ = true;
      if (!failure.empty() && failure_.empty()) failure_ = failure;
      changed_.notify_all();
    }
  }

  // Adds the picture x264 gave back, `size` bytes from `nal` on (none: it holds it still).
  static void Keep(int size, const x264_nal_t* nal, const x264_picture_t& got, std::vector<PacketPtr>& out,
                   std::string& why) {
    if (size < 0) why = "libx264 failed to encode a picture";
    if (size <= 0) return;
    PacketPtr packet(av_packet_alloc());
    if (packet == nullptr || av_new_packet(packet.get(), size) < 0) {
      why = "out of memory";
      return;
    }
    // The NAL units of a picture lie one after the other.
    std::memcpy(packet->data, nal[0].p_payload, static_cast<size_t>(size));
    packet->pts = got.i_pts;
    packet->dts = got.i_dts;
    if (got.b_keyframe) packet->flags |= AV_PKT_FLAG_KEY;
    out.push_back(std::move(packet));
  }

  Scaler scaler_;
  x264_t* encoder_ = nullptr;
  int width_ = 0, height_ = 0;
  std::array<Slot, kSlots> slots_;
  std::vector<std::vector<uint8_t>> maps_;
  size_t nextMap_ = 0;
  std::thread caller_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot*> free_;
  std::deque<Slot*> waiting_;  // for x264, in order; null: the end
  std::vector<PacketPtr> encoded_;
  bool stop_ = false, drained_ = false;
  std::string failure_;
};

// VP9 straight from libvpx, whose settings libavcodec's wrapper partly withholds (the
// quickest speed, no lag, which 16x16 blocks to leave as they were). libvpx spends much
// of each picture on the thread that calls it (copying it in, comparing it with the one
// before, extending its borders), which its own threads do not share. So kLanes encoders
// of one thread each take the show's parts in turn, each part beginning with a key
// picture; what an encoder makes depends only on its pictures and settings.
class Vp9Lane final : public LaneEncoder {
public:
  ~Vp9Lane() override {
    if (open_) vpx_codec_destroy(&codec_);
  }

  bool Open(vpx_codec_iface_t* iface, const vpx_codec_enc_cfg_t& cfg, const Scaler& scaler, std::string& why) {
    if (vpx_codec_enc_init(&codec_, iface, &cfg, 0) != VPX_CODEC_OK) {
      why = "libvpx cannot open its VP9 encoder";
      return false;
    }
    open_ = true;
    // Real-time speed 9, a constant quality, tuned for screen content (flat colours and
    // hard edges: a third smaller and closer to the picture than the default tuning);
    // no adaptive quantising or noise filter, which only cost time on flat colours.
    const bool set = Control(VP8E_SET_CPUUSED, 9) && Control(VP8E_SET_CQ_LEVEL, kVp9Quality) &&
                     Control(VP9E_SET_TUNE_CONTENT, VP9E_CONTENT_SCREEN) && Control(VP9E_SET_ROW_MT, 1) &&
                     Control(VP9E_SET_TILE_COLUMNS, 2) && Control(VP9E_SET_AQ_MODE, 0) &&
                     Control(VP9E_SET_NOISE_SENSITIVITY, 0) && Control(VP9E_SET_COLOR_SPACE, VPX_CS_BT_709) &&
                     Control(VP9E_SET_COLOR_RANGE, VPX_CR_STUDIO_RANGE);
    if (!set) {
      why = std::string("libvpx refuses a setting: ") + vpx_codec_error(&codec_);
      return false;
    }
    width_ = scaler.Width();
    height_ = scaler.Height();
    activeColumns_ = scaler.ActiveColumns();
    scaler_ = std::make_unique<Scaler>(scaler);
    planes_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3 / 2);
    still_.assign(scaler.Active().size(), 0);
    return true;
  }

  bool Encode(Job& job, std::vector<PacketPtr>& out, std::string& why) override {
    // With no look-ahead, libvpx holds nothing back.
    if (job.end) return true;
    vpx_enc_frame_flags_t flags = 0;
    // A key picture is coded whole, whatever the blocks marked.
    if (job.first) flags |= VPX_EFLAG_FORCE_KF;
    const std::vector<uint8_t>* active = &still_;
    if (!job.data.empty()) {
      const size_t luma = static_cast<size_t>(width_) * static_cast<size_t>(height_);
      uint8_t* const data[3] = {planes_.data(), planes_.data() + luma, planes_.data() + luma * 5 / 4};
      const int linesize[3] = {width_, width_ / 2, width_ / 2};
      scaler_->Scale(job.data.data(), data, linesize);
      active = &scaler_->Active();
    }
    vpx_active_map_t map{const_cast<uint8_t*>(active->data()), static_cast<unsigned>(active->size()) / activeColumns_,
                         static_cast<unsigned>(activeColumns_)};
    if (!Control(VP8E_SET_ACTIVEMAP, &map)) {
      why = vpx_codec_error(&codec_);
      return false;
    }
    vpx_image_t image;
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 1,
                 planes_.data());
    // The encoder counts its own pictures, one after the other; the file has the show's.
    const int64_t offset = job.pts - pts_;
    if (vpx_codec_encode(&codec_, &image, pts_++, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) {
      why = vpx_codec_error(&codec_);
      return false;
    }
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* p = vpx_codec_get_cx_data(&codec_, &it)) {
      if (p->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      PacketPtr packet(av_packet_alloc());
      if (packet == nullptr || av_new_packet(packet.get(), static_cast<int>(p->data.frame.sz)) < 0) {
        why = "out of memory";
        return false;
      }
      std::memcpy(packet->data, p->data.frame.buf, p->data.frame.sz);
      packet->pts = packet->dts = p->data.frame.pts + offset;
      packet->duration = static_cast<int64_t>(p->data.frame.duration);
      if ((p->data.frame.flags & VPX_FRAME_IS_KEY) != 0) packet->flags |= AV_PKT_FLAG_KEY;
      out.push_back(std::move(packet));
    }
    return true;
  }

private:
  template <typename T>
  bool Control(int id, T value) {
    return vpx_codec_control_(&codec_, id, value) == VPX_CODEC_OK;
  }

  vpx_codec_ctx_t codec_{};
  bool open_ = false;
  int width_ = 0, height_ = 0, activeColumns_ = 0;
  std::unique_ptr<Scaler> scaler_;
  std::vector<uint8_t> planes_;  // the scaled picture: Y, then U, then V, each without padding
  std::vector<uint8_t> still_;   // the active map of a picture that is the one before
  int64_t pts_ = 0;              // this encoder's own count of pictures
};

// kLanes libvpx encoders for pictures as `scaler` makes them; null, with `why`, when
// libvpx cannot open them.
std::unique_ptr<EncoderLanes> OpenVp9(const Scaler& scaler, std::string& why) {
  vpx_codec_iface_t* iface = vpx_codec_vp9_cx();
  vpx_codec_enc_cfg_t cfg;
  if (vpx_codec_enc_config_default(iface, &cfg, 0) != VPX_CODEC_OK) {
    why = "libvpx has no VP9 encoder";
    return nullptr;
  }
  cfg.g_w = static_cast<unsigned>(scaler.Width());
  cfg.g_h = static_cast<unsigned>(scaler.Height());
  cfg.g_timebase = {kPictureTime.num, kPictureTime.den};
  cfg.g_threads = kVp9Threads;
  cfg.g_lag_in_frames = 0;
  cfg.g_pass = VPX_RC_ONE_PASS;
  cfg.rc_end_usage = VPX_Q;
  cfg.rc_min_quantizer = 0;
  cfg.rc_max_quantizer = 63;
  // Key pictures only where parts begin.
  cfg.kf_mode = VPX_KF_DISABLED;
  auto lanes = std::make_unique<EncoderLanes>(kLanes, kPartPictures, static_cast<size_t>(kPartPictures));
  const bool started = lanes->Start(
      [&](std::string& failure) -> std::unique_ptr<LaneEncoder> {
        auto lane = std::make_unique<Vp9Lane>();
        if (!lane->Open(iface, cfg, scaler, failure)) return nullptr;
        return lane;
      },
      why);
  return started ? std::move(lanes) : nullptr;
}

// x264 for pictures as `scaler` makes them, its parameter sets in `headers`; null, with
// `why`, when libx264 cannot open it.
std::unique_ptr<EncoderLanes> OpenX264(const Scaler& scaler, std::vector<uint8_t>& headers, std::string& why) {
  // One lane: x264 runs threads of its own, and its output depends on their count.
  auto lanes = std::make_unique<EncoderLanes>(1, kPartPictures, kCodecQueue);
  const bool started = lanes->Start(
      [&](std::string& failure) -> std::unique_ptr<LaneEncoder> {
        auto lane = std::make_unique<X264Lane>(scaler);
        if (!lane->Open(headers, failure)) return nullptr;
        return lane;
      },
      why);
  return started ? std::move(lanes) : nullptr;
}

// What the muxer needs to know of a stream from OpenVp9 or OpenX264; false when there is
// no memory for `headers`, H.264's parameter sets.
bool Describe(AVCodecParameters* p, AVCodecID codec, int width, int height, const std::vector<uint8_t>& headers) {
  p->codec_type = AVMEDIA_TYPE_VIDEO;
  p->codec_id = codec;
  p->width = width;
  p->height = height;
  p->format = AV_PIX_FMT_YUV420P;
  if (codec == AV_CODEC_ID_VP9) p->profile = 0;
  p->sample_aspect_ratio = {1, 1};
  p->color_range = AVCOL_RANGE_MPEG;
  p->color_space = AVCOL_SPC_BT709;
  p->color_primaries = AVCOL_PRI_BT709;
  p->color_trc = AVCOL_TRC_BT709;
  p->field_order = AV_FIELD_PROGRESSIVE;
  if (headers.empty()) return true;
  p->extradata = static_cast<uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (p->extradata == nullptr) return false;
  std::memcpy(p->extradata, headers.data(), headers.size());
  p->extradata_size = static_cast<int>(headers.size());
  return true;
}

// The sound's encoder on a lane of its own, so that the program's thread only copies the
// mix: each job is one encoder frame of interleaved 16-bit stereo.
class SoundLane final : public LaneEncoder {
public:
  explicit SoundLane(AVCodecContext* context) : context_(context) {}
  ~SoundLane() override {
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

  bool Open(int frameSize, std::string& why) {
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) {
      why = "out of memory";
      return false;
    }
    frame_->format = context_->sample_fmt;
    frame_->sample_rate = context_->sample_rate;
    frame_->nb_samples = frameSize;
    if (av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout) < 0 || av_frame_get_buffer(frame_, 0) < 0) {
      why = "out of memory";
      return false;
    }
    return true;
  }

  bool Encode(Job& job, std::vector<PacketPtr>& out, std::string& why) override {
    int r = 0;
    if (job.end) {
      r = avcodec_send_frame(context_, nullptr);
    } else {
      r = av_frame_make_writable(frame_);
      if (r >= 0) {
        Convert(reinterpret_cast<const int16_t*>(job.data.data()), static_cast<int>(job.data.size() / 4));
        r = avcodec_send_frame(context_, frame_);
      }
    }
    return TakePackets(context_, r, packet_, out, why);
  }

private:
  // Converts `count` interleaved mix frames into the encoder's layout.
  void Convert(const int16_t* frames, int count) {
    frame_->nb_samples = count;
    const size_t n = static_cast<size_t>(count);
    switch (frame_->format) {
      case AV_SAMPLE_FMT_S16: std::memcpy(frame_->data[0], frames, n * 4); break;
      case AV_SAMPLE_FMT_S16P:
        for (size_t i = 0; i < n; ++i) {
          reinterpret_cast<int16_t*>(frame_->data[0])[i] = frames[2 * i];
          reinterpret_cast<int16_t*>(frame_->data[1])[i] = frames[2 * i + 1];
        }
        break;
      case AV_SAMPLE_FMT_FLT:
        for (size_t i = 0; i < 2 * n; ++i) reinterpret_cast<float*>(frame_->data[0])[i] = frames[i] / 32768.0f;
        break;
      default:  // AV_SAMPLE_FMT_FLTP
        for (size_t i = 0; i < n; ++i) {
          reinterpret_cast<float*>(frame_->data[0])[i] = frames[2 * i] / 32768.0f;
          reinterpret_cast<float*>(frame_->data[1])[i] = frames[2 * i + 1] / 32768.0f;
        }
        break;
    }
    frame_->pts = samples_;
    samples_ += count;
  }

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t samples_ = 0;
};

struct Impl {
  struct Stream {
    AVCodecContext* context = nullptr;  // until it is its lane's
    AVStream* stream = nullptr;
    AVRational time{};  // of the encoder's packets
  };

  std::string path;
  AVFormatContext* format = nullptr;
  bool fileOpen = false;
  Stream video, audio;
  std::unique_ptr<EncoderLanes> pictures, sounds;
  int soundFrameSize = 0;
  bool smallLastFrame = false;

  bool started = false;
  uint64_t originRefresh = 0;  // the refresh of picture 0
  uint64_t originFrame = 0;    // the mix frame at that refresh's start
  int64_t nextPicture = 0;
  int64_t nextSound = 0;         // encoder frames sent
  std::vector<int16_t> pending;  // mix frames short of a whole encoder frame

  ~Impl() {
    // The encoders' threads end first, while the file is still there to take nothing.
    pictures.reset();
    sounds.reset();
    if (fileOpen) {
      avio_closep(&format->pb);
      if (!started) std::remove(path.c_str());  // nothing was recorded: no file
    }
    avformat_free_context(format);
    avcodec_free_context(&video.context);
    avcodec_free_context(&audio.context);
  }

  bool Fail(std::string& error, const std::string& what, int code) {
    error = what + " " + path + ": " + Reason(code);
    return false;
  }

  // Writes what `lanes` (for `s`) encoded so far; with `all`, everything sent.
  bool WriteEncoded(EncoderLanes& lanes, Stream& s, bool all, std::string& error) {
    std::string why;
    bool written = true;
    const bool done = lanes.Receive(
        all, [&](AVPacket* p) { return written = Write(s, p, error); }, why);
    if (!done && written) error = "cannot encode " + path + ": " + why;
    return done;
  }

  bool Write(Stream& s, AVPacket* p, std::string& error) {
    // Every picture lasts one refresh; the last one too, whose length only this tells.
    if (&s == &video && p->duration == 0) p->duration = 1;
    av_packet_rescale_ts(p, s.time, s.stream->time_base);
    p->stream_index = s.stream->index;
    const int r = av_interleaved_write_frame(format, p);
    return r >= 0 || Fail(error, "cannot write", r);
  }

  // The next picture: `rgb`, or with null the one before again.
  bool NextPicture(const uint8_t* rgb, std::string& error) {
    std::string why;
    if (!pictures->Send(rgb, nextPicture++, why)) {
      error = "cannot encode " + path + ": " + why;
      return false;
    }
    return WriteEncoded(*pictures, video, false, error);
  }

  // Hands `count` interleaved mix frames to the sound's encoder as one of its frames.
  bool EncodeSound(const int16_t* frames, int count, std::string& error) {
    std::string why;
    if (!sounds->SendSamples(frames, static_cast<size_t>(count) * 4, nextSound++, why)) {
      error = "cannot encode " + path + ": " + why;
      return false;
    }
    return WriteEncoded(*sounds, audio, false, error);
  }
};

class Recording final : public VideoFile {
public:
  explicit Recording(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
  bool Picture(uint64_t refresh, const std::vector<uint8_t>& rgb, std::string& error) override;
  bool Sound(uint64_t firstFrame, const int16_t* frames, size_t count, std::string& error) override;
  bool Close(uint64_t lastRefresh, std::string& error) override;
  const std::string& Path() const override { return impl_->path; }

private:
  std::unique_ptr<Impl> impl_;
};

std::unique_ptr<VideoFile> Open(const std::string& path, int scale, std::string& error) {
  const Recipe* recipe = RecipeFor(path);
  // The libraries' own lines would break the one-line messages; their failures come
  // back as codes.
  av_log_set_level(AV_LOG_QUIET);

  auto impl = std::make_unique<Impl>();
  Impl& v = *impl;
  v.path = path;
  int r = avformat_alloc_output_context2(&v.format, nullptr, recipe->muxer, path.c_str());
  if (r < 0 || v.format == nullptr) {
    error = "cannot record " + path + ": no " + recipe->muxer + " writer in this build of libavformat";
    return nullptr;
  }
  const bool globalHeader = (v.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  // libvpx's encoders each copy this one.
  const Scaler scaler(scale, true);

  // Every encoder is opened before the file is made, so a missing one leaves nothing.
  std::string tried;
  std::vector<uint8_t> headers;
  if (recipe->videoCodec == AV_CODEC_ID_VP9) {
    std::string why;
    v.pictures = OpenVp9(scaler, why);
    if (v.pictures == nullptr) tried = "libvpx: " + why;
  } else {
    std::string why;
    v.pictures = OpenX264(scaler, headers, why);
    if (v.pictures == nullptr) {
      tried = "libx264: " + why;
      headers.clear();
    }
  }
  for (const AVCodec* codec : Candidates(recipe->videoCodec, recipe->videoEncoder)) {
    if (v.pictures != nullptr) break;
    std::string why;
    v.video.context = OpenVideo(codec, scaler.Width(), scaler.Height(), globalHeader, why);
    if (v.video.context != nullptr) break;
    tried += (tried.empty() ? "" : ", ") + std::string(codec->name) + ": " + why;
  }
  if (v.video.context == nullptr && v.pictures == nullptr) {
    error = "cannot record " + path + ": no " + recipe->videoName + " encoder works in this build of libavcodec" +
            (tried.empty() ? "" : " (" + tried + ")");
    return nullptr;
  }
  tried.clear();
  for (const AVCodec* codec : Candidates(recipe->audioCodec, recipe->audioEncoder)) {
    std::string why;
    v.audio.context = OpenAudio(codec, recipe->audioBitRate, globalHeader, why);
    if (v.audio.context != nullptr) break;
    tried += (tried.empty() ? "" : ", ") + std::string(codec->name) + ": " + why;
  }
  if (v.audio.context == nullptr) {
    error = "cannot record " + path + ": no " + recipe->audioName + " encoder works in this build of libavcodec" +
            (tried.empty() ? "" : " (" + tried + ")");
    return nullptr;
  }

  for (Impl::Stream* s : {&v.video, &v.audio}) {
    s->stream = avformat_new_stream(v.format, nullptr);
    if (s->stream == nullptr ||
        (s->context != nullptr && avcodec_parameters_from_context(s->stream->codecpar, s->context) < 0)) {
      error = "cannot record " + path + ": out of memory";
      return nullptr;
    }
    if (s->context == nullptr &&
        !Describe(s->stream->codecpar, recipe->videoCodec, scaler.Width(), scaler.Height(), headers)) {
      error = "cannot record " + path + ": out of memory";
      return nullptr;
    }
    s->time = s == &v.video ? kPictureTime : s->context->time_base;
    s->stream->time_base = s->time;
  }
  v.video.stream->avg_frame_rate = av_inv_q(kPictureTime);
  v.video.stream->r_frame_rate = av_inv_q(kPictureTime);
  v.video.stream->sample_aspect_ratio = {1, 1};

  if (v.pictures == nullptr) {
    // One lane: x264 runs threads of its own, and its output depends on their count.
    v.pictures = std::make_unique<EncoderLanes>(1, kPartPictures, kCodecQueue);
    std::string why;
    const bool started = v.pictures->Start(
        [&](std::string& failure) -> std::unique_ptr<LaneEncoder> {
          auto lane = std::make_unique<CodecLane>(std::exchange(v.video.context, nullptr), scale);
          if (!lane->Open(failure)) return nullptr;
          return lane;
        },
        why);
    if (!started) {
      error = "cannot record " + path + ": " + why;
      return nullptr;
    }
  }
  v.soundFrameSize = v.audio.context->frame_size > 0 ? v.audio.context->frame_size : 1024;
  v.smallLastFrame =
      (v.audio.context->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
  {
    // The encoder frames waiting: about a third of a second of sound.
    v.sounds = std::make_unique<EncoderLanes>(1, kPartPictures, kSoundQueue);
    std::string why;
    const bool started = v.sounds->Start(
        [&](std::string& failure) -> std::unique_ptr<LaneEncoder> {
          auto lane = std::make_unique<SoundLane>(std::exchange(v.audio.context, nullptr));
          if (!lane->Open(v.soundFrameSize, failure)) return nullptr;
          return lane;
        },
        why);
    if (!started) {
      error = "cannot record " + path + ": " + why;
      return nullptr;
    }
  }
  r = avio_open(&v.format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    v.Fail(error, "cannot create", r);
    return nullptr;
  }
  v.fileOpen = true;
  // No version strings or random identifiers: the same show gives the same bytes.
  v.format->flags |= AVFMT_FLAG_BITEXACT;
  // Whatever reached the disk plays up to its last whole part, when the run is killed or
  // the disk fills: the MP4 in fragments of half a second, each with its own index (laid
  // out as players on the web take them; the first index waits for the first fragment,
  // so that it can say where the sound starts), the WebM in clusters as short. Each part
  // goes to the file as soon as it is complete.
  v.format->flush_packets = 1;
  AVDictionary* options = nullptr;
  if (std::string_view(recipe->muxer) == "mp4") {
    av_dict_set(&options, "movflags", "+empty_moov+delay_moov+default_base_moof", 0);
    av_dict_set_int(&options, "frag_duration", int64_t{kPartMs} * 1000, 0);
  } else {
    av_dict_set_int(&options, "cluster_time_limit", kPartMs, 0);
  }
  r = avformat_write_header(v.format, &options);
  av_dict_free(&options);
  if (r < 0) {
    v.Fail(error, "cannot write", r);
    avio_closep(&v.format->pb);
    v.fileOpen = false;
    std::remove(path.c_str());
    return nullptr;
  }
  return std::make_unique<Recording>(std::move(impl));
}

bool Recording::Picture(uint64_t refresh, const std::vector<uint8_t>& rgb, std::string& error) {
  Impl& v = *impl_;
  if (rgb.size() != static_cast<size_t>(kSourceWidth) * kSourceHeight * 3) {
    error = "cannot record " + v.path + ": a picture of " + std::to_string(rgb.size()) + " bytes is not 320x200 RGB";
    return false;
  }
  if (!v.started) {
    v.started = true;
    v.originRefresh = refresh;
    v.originFrame = (refresh * VideoFile::kSoundRate + VideoFile::kFrameRate - 1) / VideoFile::kFrameRate;
  }
  if (refresh < v.originRefresh + static_cast<uint64_t>(v.nextPicture)) {
    error = "cannot record " + v.path + ": refresh " + std::to_string(refresh) + " came after a later one";
    return false;
  }
  while (v.originRefresh + static_cast<uint64_t>(v.nextPicture) < refresh) {
    if (!v.NextPicture(nullptr, error)) return false;
  }
  return v.NextPicture(rgb.data(), error);
}

bool Recording::Sound(uint64_t firstFrame, const int16_t* frames, size_t count, std::string& error) {
  Impl& v = *impl_;
  if (!v.started) return true;
  const uint64_t skip = v.originFrame > firstFrame ? std::min<uint64_t>(count, v.originFrame - firstFrame) : 0;
  v.pending.insert(v.pending.end(), frames + 2 * skip, frames + 2 * count);
  const size_t whole = v.pending.size() / 2 / static_cast<size_t>(v.soundFrameSize);
  for (size_t i = 0; i < whole; ++i) {
    if (!v.EncodeSound(v.pending.data() + 2 * i * static_cast<size_t>(v.soundFrameSize), v.soundFrameSize, error)) {
      return false;
    }
  }
  v.pending.erase(v.pending.begin(), v.pending.begin() + static_cast<std::ptrdiff_t>(2 * whole * v.soundFrameSize));
  return true;
}

bool Recording::Close(uint64_t lastRefresh, std::string& error) {
  Impl& v = *impl_;
  if (!v.started) {
    avio_closep(&v.format->pb);
    v.fileOpen = false;
    std::remove(v.path.c_str());
    error = "no picture was shown in graphics mode, so " + v.path + " was not kept";
    return false;
  }
  while (v.originRefresh + static_cast<uint64_t>(v.nextPicture) <= lastRefresh) {
    if (!v.NextPicture(nullptr, error)) return false;
  }
  if (!v.pending.empty()) {
    if (!v.smallLastFrame) v.pending.resize(2 * static_cast<size_t>(v.soundFrameSize), 0);
    if (!v.EncodeSound(v.pending.data(), static_cast<int>(v.pending.size() / 2), error)) return false;
    v.pending.clear();
  }
  std::string why;
  if (!v.pictures->Finish(v.nextPicture, why) || !v.sounds->Finish(v.nextSound, why)) {
    error = "cannot encode " + v.path + ": " + why;
    return false;
  }
  if (!v.WriteEncoded(*v.pictures, v.video, true, error) || !v.WriteEncoded(*v.sounds, v.audio, true, error)) {
    return false;
  }
  int r = av_write_trailer(v.format);
  if (r < 0) return v.Fail(error, "cannot write", r);
  v.fileOpen = false;
  r = avio_closep(&v.format->pb);
  if (r < 0) return v.Fail(error, "cannot write", r);
  return true;
}

}  // namespace
}  // namespace host

extern "C" host::VideoFile* IntrosOpenVideoFile(const std::string& path, int scale, std::string& error) {
  return host::Open(path, scale, error).release();
}
