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
// A key picture every second, so that a player can seek; the file is written in parts of
// half that.
constexpr int kKeyInterval = VideoFile::kFrameRate;
constexpr int kPartMs = 500;
// Threads of each picture encoder (see OpenVideo): x264's, and libvpx's besides the one
// that calls it, for which 4 go further than more.
constexpr int kEncoderThreads = 8;
constexpr int kVp9Threads = 4;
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
void WidenBy(const uint8_t* in, uint8_t* out) {
  for (int x = 0; x < kSourceWidth; ++x) {
    const uint64_t copies = in[x] * 0x0101010101010101ull;
    std::memcpy(out + N * x, &copies, N);
  }
}

// A source row, each pixel `n` times (1 to 8).
void Widen(const uint8_t* in, uint8_t* out, int n) {
  switch (n) {
    case 1: std::memcpy(out, in, kSourceWidth); break;
    case 2: WidenBy<2>(in, out); break;
    case 3: WidenBy<3>(in, out); break;
    case 4: WidenBy<4>(in, out); break;
    case 5: WidenBy<5>(in, out); break;
    case 6: WidenBy<6>(in, out); break;
    case 7: WidenBy<7>(in, out); break;
    default: WidenBy<8>(in, out); break;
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

// VP9 straight from libvpx, whose settings libavcodec's wrapper partly withholds (the
// quickest speed, no lag, which 16x16 blocks to leave as they were). libvpx spends a good
// part of each picture on the thread that calls it, so that call has a thread of its own,
// fed a few pictures ahead: the program's thread meanwhile runs the show, scales the next
// picture and encodes the sound. What libvpx makes depends only on the pictures and the
// settings, so the file is the same whatever the timing.
class Vp9 {
public:
  Vp9() = default;
  Vp9(const Vp9&) = delete;
  Vp9& operator=(const Vp9&) = delete;
  ~Vp9() {
    if (worker_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      worker_.join();
    }
    if (open_) vpx_codec_destroy(&codec_);
  }

  bool Open(int width, int height, int activeColumns, std::string& why) {
    vpx_codec_iface_t* iface = vpx_codec_vp9_cx();
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(iface, &cfg, 0) != VPX_CODEC_OK) {
      why = "libvpx has no VP9 encoder";
      return false;
    }
    cfg.g_w = static_cast<unsigned>(width);
    cfg.g_h = static_cast<unsigned>(height);
    cfg.g_timebase = {kPictureTime.num, kPictureTime.den};
    cfg.g_threads = kVp9Threads;
    cfg.g_lag_in_frames = 0;
    cfg.g_pass = VPX_RC_ONE_PASS;
    cfg.rc_end_usage = VPX_Q;
    cfg.rc_min_quantizer = 0;
    cfg.rc_max_quantizer = 63;
    cfg.kf_mode = VPX_KF_AUTO;
    cfg.kf_min_dist = 0;
    cfg.kf_max_dist = kKeyInterval;
    if (vpx_codec_enc_init(&codec_, iface, &cfg, 0) != VPX_CODEC_OK) {
      why = "libvpx cannot open its VP9 encoder";
      return false;
    }
    open_ = true;
    // Real-time speed 9, a constant quality, four tile columns and their rows side by
    // side; no adaptive quantising or noise filter, which only cost time on flat colours.
    const bool set = Control(VP8E_SET_CPUUSED, 9) && Control(VP8E_SET_CQ_LEVEL, kVp9Quality) &&
                     Control(VP9E_SET_ROW_MT, 1) && Control(VP9E_SET_TILE_COLUMNS, 2) && Control(VP9E_SET_AQ_MODE, 0) &&
                     Control(VP9E_SET_NOISE_SENSITIVITY, 0) && Control(VP9E_SET_COLOR_SPACE, VPX_CS_BT_709) &&
                     Control(VP9E_SET_COLOR_RANGE, VPX_CR_STUDIO_RANGE);
    if (!set) {
      why = std::string("libvpx refuses a setting: ") + vpx_codec_error(&codec_);
      return false;
    }
    width_ = width;
    height_ = height;
    activeColumns_ = activeColumns;
    try {
      worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error& e) {
      why = std::string("no thread for libvpx: ") + e.what();
      return false;
    }
    return true;
  }

  // What the muxer needs to know of the stream.
  void Describe(AVCodecParameters* p) const {
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_VP9;
    p->width = width_;
    p->height = height_;
    p->format = AV_PIX_FMT_YUV420P;
    p->profile = 0;
    p->sample_aspect_ratio = {1, 1};
    p->color_range = AVCOL_RANGE_MPEG;
    p->color_space = AVCOL_SPC_BT709;
    p->color_primaries = AVCOL_PRI_BT709;
    p->color_trc = AVCOL_TRC_BT709;
    p->field_order = AV_FIELD_PROGRESSIVE;
  }

  // Hands over the 4:2:0 `frame` as picture `pts` with the blocks that changed since the
  // picture before (`active`, one byte each); null: the end. Waits while the thread is
  // kFramesAhead pictures behind. False, with `why`, once libvpx has failed.
  bool Send(const AVFrame* frame, int64_t pts, const std::vector<uint8_t>& active, std::string& why) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() + (busy_ ? 1 : 0) < kFramesAhead || !failure_.empty(); });
    if (!failure_.empty()) {
      why = failure_;
      return false;
    }
    Job job;
    if (!spare_.empty()) {
      job = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    job.end = frame == nullptr;
    if (!job.end) {
      job.pts = pts;
      const size_t luma = static_cast<size_t>(width_) * static_cast<size_t>(height_);
      job.planes.resize(luma * 3 / 2);
      uint8_t* out = job.planes.data();
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? width_ : width_ / 2, h = plane == 0 ? height_ : height_ / 2;
        for (int y = 0; y < h; ++y, out += w)
          std::memcpy(out, frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane],
                      static_cast<size_t>(w));
      }
      job.active = active;
    }
    lock.lock();
    queue_.push_back(std::move(job));
    changed_.notify_all();
    return true;
  }

  // Hands each picture encoded so far, in order, to `write`; with `all`, first waits for
  // the thread to finish every picture sent (the end among them).
  bool Receive(bool all, AVPacket* packet, const std::function<bool(AVPacket*)>& write, std::string& why) {
    std::deque<Encoded> ready;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (all) changed_.wait(lock, [this] { return (queue_.empty() && !busy_) || !failure_.empty(); });
      if (!failure_.empty()) {
        why = failure_;
        return false;
      }
      ready.swap(encoded_);
    }
    for (Encoded& e : ready) {
      if (av_new_packet(packet, static_cast<int>(e.data.size())) < 0) {
        why = "out of memory";
        return false;
      }
      std::memcpy(packet->data, e.data.data(), e.data.size());
      packet->pts = packet->dts = e.pts;
      packet->duration = e.duration;
      if (e.key) packet->flags |= AV_PKT_FLAG_KEY;
      if (!write(packet)) return false;
    }
    return true;
  }

private:
  static constexpr size_t kFramesAhead = 2;

  struct Job {
    std::vector<uint8_t> planes;  // Y, then U, then V, each without padding
    std::vector<uint8_t> active;
    int64_t pts = 0;
    bool end = false;
  };
  struct Encoded {
    std::vector<uint8_t> data;
    int64_t pts = 0, duration = 0;
    bool key = false;
  };

  template <typename T>
  bool Control(int id, T value) {
    return vpx_codec_control_(&codec_, id, value) == VPX_CODEC_OK;
  }

  // The thread: encodes each job in turn until the end or the destructor.
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      std::deque<Encoded> out;
      std::string failure;
      Encode(job, out, failure);
      lock.lock();
      busy_ = false;
      for (Encoded& e : out) encoded_.push_back(std::move(e));
      if (!failure.empty() && failure_.empty()) failure_ = failure;
      if (!job.end) spare_.push_back(std::move(job));
      changed_.notify_all();
    }
  }

  void Encode(Job& job, std::deque<Encoded>& out, std::string& failure) {
    vpx_image_t image;
    vpx_image_t* in = nullptr;
    if (!job.end) {
      vpx_active_map_t map{job.active.data(), static_cast<unsigned>(job.active.size()) / activeColumns_,
                           static_cast<unsigned>(activeColumns_)};
      if (!Control(VP8E_SET_ACTIVEMAP, &map)) {
        failure = vpx_codec_error(&codec_);
        return;
      }
      vpx_img_wrap(&image, VPX_IMG_FMT_I420, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 1,
                   job.planes.data());
      in = &image;
    }
    if (vpx_codec_encode(&codec_, in, job.pts, 1, 0, VPX_DL_REALTIME) != VPX_CODEC_OK) {
      failure = vpx_codec_error(&codec_);
      return;
    }
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* p = vpx_codec_get_cx_data(&codec_, &it)) {
      if (p->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      const auto* bytes = static_cast<const uint8_t*>(p->data.frame.buf);
      out.push_back({std::vector<uint8_t>(bytes, bytes + p->data.frame.sz), p->data.frame.pts,
                     static_cast<int64_t>(p->data.frame.duration), (p->data.frame.flags & VPX_FRAME_IS_KEY) != 0});
    }
  }

  vpx_codec_ctx_t codec_{};
  bool open_ = false;
  int width_ = 0, height_ = 0, activeColumns_ = 0;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;   // sent, not yet taken
  std::vector<Job> spare_;  // done with, buffers to reuse
  std::deque<Encoded> encoded_;
  bool busy_ = false, stop_ = false;
  std::string failure_;
};

struct Impl {
  struct Stream {
    AVCodecContext* context = nullptr;  // for VP9 none: vp9 instead
    std::unique_ptr<Vp9> vp9;
    AVStream* stream = nullptr;
  };

  std::string path;
  AVFormatContext* format = nullptr;
  bool fileOpen = false;
  Stream video, audio;
  ColourCache colours;
  std::array<std::vector<uint8_t>, 3> planes;  // the shown picture in 4:4:4 at its own size
  std::vector<uint8_t> shown;                  // and in RGB, as it came
  bool drawn = false;                          // whether the frame holds it
  // Each 16x16 block of the picture: whether it differs from the picture before.
  std::vector<uint8_t> active;
  int activeColumns = 0;
  std::vector<std::pair<int, int>> blockColumns, blockRows;  // those each source column, row touches
  AVFrame* picture = nullptr;                                // scaled, in the encoder's 4:2:0
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  int scale = 1, width = 0, height = 0;
  std::vector<int> sourceColumn, sourceRow;  // the whole source pixel each output pixel shows
  int soundFrameSize = 0;
  bool smallLastFrame = false;

  bool started = false;
  uint64_t originRefresh = 0;  // the refresh of picture 0
  uint64_t originFrame = 0;    // the mix frame at that refresh's start
  int64_t nextPicture = 0;
  int64_t nextSound = 0;
  std::vector<int16_t> pending;  // mix frames short of a whole encoder frame

  ~Impl() {
    if (fileOpen) {
      avio_closep(&format->pb);
      if (!started) std::remove(path.c_str());  // nothing was recorded: no file
    }
    avformat_free_context(format);
    avcodec_free_context(&video.context);
    avcodec_free_context(&audio.context);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
  }

  bool Fail(std::string& error, const std::string& what, int code) {
    error = what + " " + path + ": " + Reason(code);
    return false;
  }

  // Hands a frame (null: the end) to the encoder and writes every packet it gives back.
  bool Encode(Stream& s, AVFrame* frame, std::string& error) {
    if (s.vp9 != nullptr) {
      std::string why;
      bool written = true;
      const bool done = s.vp9->Send(frame, frame != nullptr ? frame->pts : 0, active, why) &&
                        s.vp9->Receive(
                            frame == nullptr, packet, [&](AVPacket* p) { return written = Write(s, p, error); }, why);
      if (!done && written) error = "cannot encode " + path + ": " + why;
      return done;
    }
    int r = avcodec_send_frame(s.context, frame);
    if (r < 0) return Fail(error, "cannot encode", r);
    while (true) {
      r = avcodec_receive_packet(s.context, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return Fail(error, "cannot encode", r);
      if (!Write(s, packet, error)) return false;
    }
  }

  bool Write(Stream& s, AVPacket* p, std::string& error) {
    // Every picture lasts one refresh; the last one too, whose length only this tells.
    if (&s == &video && p->duration == 0) p->duration = 1;
    av_packet_rescale_ts(p, &s == &video ? kPictureTime : s.context->time_base, s.stream->time_base);
    p->stream_index = s.stream->index;
    const int r = av_interleaved_write_frame(format, p);
    return r >= 0 || Fail(error, "cannot write", r);
  }

  bool NextPicture(std::string& error) {
    picture->pts = nextPicture++;
    return Encode(video, picture, error);
  }

  bool Hold(std::string& error) {
    std::fill(active.begin(), active.end(), uint8_t{0});
    const int r = av_frame_make_writable(picture);  // the encoder may still hold the last one
    if (r < 0) return Fail(error, "cannot encode", r);
    return NextPicture(error);
  }

  // Colours are converted at the source's size and the planes then scaled by whole
  // pixels; each chroma sample of 4:2:0 is the mean of the four pixels it covers. Only the
  // rows that changed since the last picture are made again: the frame keeps the rest
  // (making it writable copies what it held).
  void Scale(const uint8_t* rgb) {
    constexpr size_t kRowBytes = size_t{kSourceWidth} * 3;
    std::array<bool, kSourceHeight> changed{};
    const bool mapped = video.vp9 != nullptr;
    if (mapped) std::fill(active.begin(), active.end(), static_cast<uint8_t>(drawn ? 0 : 1));
    for (size_t y = 0; y < kSourceHeight; ++y) {
      const uint8_t* in = rgb + y * kRowBytes;
      uint8_t* before = shown.data() + y * kRowBytes;
      changed[y] = !drawn || std::memcmp(in, before, kRowBytes) != 0;
      if (!changed[y]) continue;
      if (mapped && drawn) {
        for (size_t x = 0; x < kSourceWidth; ++x) {
          if (std::memcmp(in + 3 * x, before + 3 * x, 3) == 0) continue;
          for (int by = blockRows[y].first; by <= blockRows[y].second; ++by) {
            for (int bx = blockColumns[x].first; bx <= blockColumns[x].second; ++bx)
              active[static_cast<size_t>(by * activeColumns + bx)] = 1;
          }
        }
      }
      std::memcpy(before, in, kRowBytes);
      uint32_t yuv = 0;
      for (size_t p = y * kSourceWidth; p < (y + 1) * kSourceWidth; ++p, in += 3) {
        // Runs of one colour are common.
        if (p == y * kSourceWidth || std::memcmp(in, in - 3, 3) != 0) yuv = colours.Of(in[0], in[1], in[2]);
        planes[0][p] = static_cast<uint8_t>(yuv);
        planes[1][p] = static_cast<uint8_t>(yuv >> 8);
        planes[2][p] = static_cast<uint8_t>(yuv >> 16);
      }
    }
    drawn = true;
    const auto row = [this](int y) { return sourceRow[static_cast<size_t>(y)]; };
    const auto column = [this](int x) { return sourceColumn[static_cast<size_t>(x)]; };
    const auto source = [this](int plane, int y) {
      return planes[static_cast<size_t>(plane)].data() + static_cast<ptrdiff_t>(y) * kSourceWidth;
    };
    for (int y = 0; y < height; ++y) {
      if (!changed[static_cast<size_t>(row(y))]) continue;
      uint8_t* out = picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0];
      // A row that shows the same source row as the one above: that one is new too.
      if (y > 0 && row(y) == row(y - 1)) {
        std::memcpy(out, out - picture->linesize[0], static_cast<size_t>(width));
        continue;
      }
      Widen(source(0, row(y)), out, scale);
    }
    std::array<uint8_t, kSourceWidth> mean{};
    for (int plane = 1; plane <= 2; ++plane) {
      const int stride = picture->linesize[plane];
      for (int y = 0; y < height / 2; ++y) {
        if (!changed[static_cast<size_t>(row(2 * y))] && !changed[static_cast<size_t>(row(2 * y + 1))]) continue;
        uint8_t* out = picture->data[plane] + static_cast<ptrdiff_t>(y) * stride;
        if (y > 0 && row(2 * y) == row(2 * y - 2) && row(2 * y + 1) == row(2 * y - 1)) {
          std::memcpy(out, out - stride, static_cast<size_t>(width / 2));
          continue;
        }
        const uint8_t* top = source(plane, row(2 * y));
        const uint8_t* bottom = source(plane, row(2 * y + 1));
        if (scale % 2 == 0) {
          // Both pixels of a sample's pair show the same source pixel.
          if (top == bottom) {
            Widen(top, out, scale / 2);
            continue;
          }
          for (int x = 0; x < kSourceWidth; ++x) mean[x] = static_cast<uint8_t>((top[x] + bottom[x] + 1) / 2);
          Widen(mean.data(), out, scale / 2);
          continue;
        }
        for (int x = 0; x < width / 2; ++x) {
          const int left = column(2 * x), right = column(2 * x + 1);
          out[x] = static_cast<uint8_t>((top[left] + top[right] + bottom[left] + bottom[right] + 2) / 4);
        }
      }
    }
  }

  // Converts `count` interleaved mix frames into the encoder's layout and encodes them.
  bool EncodeSound(const int16_t* frames, int count, std::string& error) {
    int r = av_frame_make_writable(sound);
    if (r < 0) return Fail(error, "cannot encode", r);
    sound->nb_samples = count;
    const size_t n = static_cast<size_t>(count);
    switch (sound->format) {
      case AV_SAMPLE_FMT_S16: std::memcpy(sound->data[0], frames, n * 4); break;
      case AV_SAMPLE_FMT_S16P:
        for (size_t i = 0; i < n; ++i) {
          reinterpret_cast<int16_t*>(sound->data[0])[i] = frames[2 * i];
          reinterpret_cast<int16_t*>(sound->data[1])[i] = frames[2 * i + 1];
        }
        break;
      case AV_SAMPLE_FMT_FLT:
        for (size_t i = 0; i < 2 * n; ++i) reinterpret_cast<float*>(sound->data[0])[i] = frames[i] / 32768.0f;
        break;
      default:  // AV_SAMPLE_FMT_FLTP
        for (size_t i = 0; i < n; ++i) {
          reinterpret_cast<float*>(sound->data[0])[i] = frames[2 * i] / 32768.0f;
          reinterpret_cast<float*>(sound->data[1])[i] = frames[2 * i + 1] / 32768.0f;
        }
        break;
    }
    sound->pts = nextSound;
    nextSound += count;
    return Encode(audio, sound, error);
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
  v.scale = scale;
  v.width = kSourceWidth * scale;
  v.height = kSourceWidth * 3 / 4 * scale;

  v.sourceColumn.resize(static_cast<size_t>(v.width));
  v.sourceRow.resize(static_cast<size_t>(v.height));
  for (int x = 0; x < v.width; ++x) v.sourceColumn[static_cast<size_t>(x)] = x * kSourceWidth / v.width;
  for (int y = 0; y < v.height; ++y) v.sourceRow[static_cast<size_t>(y)] = y * kSourceHeight / v.height;
  v.activeColumns = (v.width + 15) / 16;
  v.active.resize(static_cast<size_t>(v.activeColumns * ((v.height + 15) / 16)));
  v.blockColumns.assign(kSourceWidth, {v.width, -1});
  v.blockRows.assign(kSourceHeight, {v.height, -1});
  for (int x = 0; x < v.width; ++x) {
    auto& b = v.blockColumns[static_cast<size_t>(v.sourceColumn[static_cast<size_t>(x)])];
    b = {std::min(b.first, x / 16), std::max(b.second, x / 16)};
  }
  for (int y = 0; y < v.height; ++y) {
    auto& b = v.blockRows[static_cast<size_t>(v.sourceRow[static_cast<size_t>(y)])];
    b = {std::min(b.first, y / 16), std::max(b.second, y / 16)};
  }

  // Every encoder is opened before the file is made, so a missing one leaves nothing.
  std::string tried;
  if (recipe->videoCodec == AV_CODEC_ID_VP9) {
    auto vp9 = std::make_unique<Vp9>();
    std::string why;
    if (vp9->Open(v.width, v.height, v.activeColumns, why)) {
      v.video.vp9 = std::move(vp9);
    } else {
      tried = "libvpx: " + why;
    }
  }
  for (const AVCodec* codec : Candidates(recipe->videoCodec, recipe->videoEncoder)) {
    if (v.video.vp9 != nullptr) break;
    std::string why;
    v.video.context = OpenVideo(codec, v.width, v.height, globalHeader, why);
    if (v.video.context != nullptr) break;
    tried += (tried.empty() ? "" : ", ") + std::string(codec->name) + ": " + why;
  }
  if (v.video.context == nullptr && v.video.vp9 == nullptr) {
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
        (s->vp9 == nullptr && avcodec_parameters_from_context(s->stream->codecpar, s->context) < 0)) {
      error = "cannot record " + path + ": out of memory";
      return nullptr;
    }
    if (s->vp9 != nullptr) s->vp9->Describe(s->stream->codecpar);
    s->stream->time_base = s == &v.video ? kPictureTime : s->context->time_base;
  }
  v.video.stream->avg_frame_rate = av_inv_q(kPictureTime);
  v.video.stream->r_frame_rate = av_inv_q(kPictureTime);
  v.video.stream->sample_aspect_ratio = {1, 1};

  for (std::vector<uint8_t>& plane : v.planes) plane.resize(kSourcePixels);
  v.shown.resize(kSourcePixels * 3);
  v.picture = av_frame_alloc();
  v.sound = av_frame_alloc();
  v.packet = av_packet_alloc();
  if (v.picture == nullptr || v.sound == nullptr || v.packet == nullptr) {
    error = "cannot record " + path + ": out of memory";
    return nullptr;
  }
  v.picture->format = AV_PIX_FMT_YUV420P;
  v.picture->width = v.width;
  v.picture->height = v.height;
  v.soundFrameSize = v.audio.context->frame_size > 0 ? v.audio.context->frame_size : 1024;
  v.smallLastFrame =
      (v.audio.context->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
  v.sound->format = v.audio.context->sample_fmt;
  v.sound->sample_rate = v.audio.context->sample_rate;
  v.sound->nb_samples = v.soundFrameSize;
  if (av_channel_layout_copy(&v.sound->ch_layout, &v.audio.context->ch_layout) < 0 ||
      av_frame_get_buffer(v.picture, 0) < 0 || av_frame_get_buffer(v.sound, 0) < 0) {
    error = "cannot record " + path + ": out of memory";
    return nullptr;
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
    if (!v.Hold(error)) return false;
  }
  const int r = av_frame_make_writable(v.picture);
  if (r < 0) return v.Fail(error, "cannot encode", r);
  v.Scale(rgb.data());
  return v.NextPicture(error);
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
    if (!v.Hold(error)) return false;
  }
  if (!v.pending.empty()) {
    if (!v.smallLastFrame) v.pending.resize(2 * static_cast<size_t>(v.soundFrameSize), 0);
    if (!v.EncodeSound(v.pending.data(), static_cast<int>(v.pending.size() / 2), error)) return false;
    v.pending.clear();
  }
  if (!v.Encode(v.video, nullptr, error) || !v.Encode(v.audio, nullptr, error)) return false;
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
