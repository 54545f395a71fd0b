#include "VideoRead.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace host::testing {
namespace {

std::string Reason(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct Decoder {
  AVCodecContext* context = nullptr;
  int stream = -1;
  ~Decoder() { avcodec_free_context(&context); }
};

bool OpenDecoder(AVFormatContext* format, int index, Decoder& d, std::string& error) {
  const AVCodecParameters* par = format->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) {
    error = "no decoder for stream " + std::to_string(index);
    return false;
  }
  d.context = avcodec_alloc_context3(codec);
  d.context->thread_count = 1;
  int r = avcodec_parameters_to_context(d.context, par);
  if (r >= 0) {
    d.context->pkt_timebase = format->streams[index]->time_base;
    r = avcodec_open2(d.context, codec, nullptr);
  }
  if (r < 0) {
    error = "cannot open the decoder: " + Reason(r);
    return false;
  }
  d.stream = index;
  return true;
}

float SampleAt(const AVFrame* f, int channel, int i) {
  const size_t n = static_cast<size_t>(i);
  const size_t c = static_cast<size_t>(channel);
  const size_t channels = static_cast<size_t>(f->ch_layout.nb_channels);
  switch (f->format) {
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(f->data[c])[n];
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(f->data[0])[n * channels + c];
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(f->data[c])[n] / 32768.0f;
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(f->data[0])[n * channels + c] / 32768.0f;
    default: return NAN;
  }
}

class Reader {
public:
  Reader(VideoRead& out, const std::vector<size_t>& keep) : out_(out), keep_(keep) {}
  ~Reader() {
    sws_freeContext(toRgb_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avformat_close_input(&format_);
  }

  void Read(const std::string& path) {
    int r = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
    if (r < 0) return Fail("cannot open " + path + ": " + Reason(r));
    r = avformat_find_stream_info(format_, nullptr);
    if (r < 0) return Fail("cannot read the streams: " + Reason(r));
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVStream* s = format_->streams[i];
      const AVCodecParameters* par = s->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (++out_.videoStreams == 1) {
          out_.videoCodec = avcodec_get_name(par->codec_id);
          out_.width = par->width;
          out_.height = par->height;
          out_.frameRate = av_q2d(s->avg_frame_rate);
          if (!OpenDecoder(format_, static_cast<int>(i), video_, out_.error)) return;
        }
      } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (++out_.audioStreams == 1) {
          out_.audioCodec = avcodec_get_name(par->codec_id);
          out_.sampleRate = par->sample_rate;
          out_.channels = par->ch_layout.nb_channels;
          if (!OpenDecoder(format_, static_cast<int>(i), audio_, out_.error)) return;
        }
      }
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    while ((r = av_read_frame(format_, packet_)) >= 0) {
      Decoder* d = packet_->stream_index == video_.stream   ? &video_
                   : packet_->stream_index == audio_.stream ? &audio_
                                                            : nullptr;
      const bool ok = d == nullptr || Decode(*d, packet_);
      av_packet_unref(packet_);
      if (!ok) return;
    }
    if (r != AVERROR_EOF) return Fail("cannot read a packet: " + Reason(r));
    for (Decoder* d : {&video_, &audio_}) {
      if (d->context != nullptr && !Decode(*d, nullptr)) return;
    }
  }

private:
  void Fail(const std::string& why) { out_.error = why; }

  bool Decode(Decoder& d, const AVPacket* packet) {
    int r = avcodec_send_packet(d.context, packet);
    if (r < 0) {
      Fail("cannot decode: " + Reason(r));
      return false;
    }
    while ((r = avcodec_receive_frame(d.context, frame_)) >= 0) {
      if (&d == &video_) Picture(format_->streams[d.stream]);
      else Sound();
      av_frame_unref(frame_);
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
      Fail("cannot decode: " + Reason(r));
      return false;
    }
    return true;
  }

  void Picture(const AVStream* stream) {
    // Containers may start all streams a little late (by an audio encoder's delay) and
    // store times in milliseconds, so pictures are numbered from the first one's time.
    const double t = static_cast<double>(frame_->best_effort_timestamp) * av_q2d(stream->time_base);
    if (out_.pictureNumbers.empty()) firstTime_ = t;
    out_.pictureNumbers.push_back(std::llround((t - firstTime_) * av_q2d(stream->avg_frame_rate)));
    std::vector<uint8_t> rgb;
    if (std::find(keep_.begin(), keep_.end(), out_.pictures.size()) != keep_.end()) {
      toRgb_ = sws_getCachedContext(toRgb_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                    frame_->width, frame_->height, AV_PIX_FMT_RGB24,
                                    SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
      const int space = frame_->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
      sws_setColorspaceDetails(toRgb_, sws_getCoefficients(space), frame_->color_range == AVCOL_RANGE_JPEG,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
      rgb.resize(static_cast<size_t>(frame_->width) * static_cast<size_t>(frame_->height) * 3);
      uint8_t* dst[1] = {rgb.data()};
      const int dstStride[1] = {frame_->width * 3};
      sws_scale(toRgb_, frame_->data, frame_->linesize, 0, frame_->height, dst, dstStride);
    }
    out_.pictures.push_back(std::move(rgb));
  }

  // As a player does: what is stamped before time 0 (an encoder's priming, which some
  // containers keep in the stream) is not heard.
  void Sound() {
    const int channels = std::min(frame_->ch_layout.nb_channels, 2);
    int first = 0;
    if (frame_->best_effort_timestamp != AV_NOPTS_VALUE && frame_->best_effort_timestamp < 0) {
      const AVRational rate{1, frame_->sample_rate};
      const int64_t early =
          -av_rescale_q(frame_->best_effort_timestamp, format_->streams[audio_.stream]->time_base, rate);
      first = static_cast<int>(std::min<int64_t>(early, frame_->nb_samples));
    }
    for (int i = first; i < frame_->nb_samples; ++i) {
      for (int c = 0; c < 2; ++c) out_.sound.push_back(SampleAt(frame_, c < channels ? c : 0, i));
    }
  }

  VideoRead& out_;
  const std::vector<size_t>& keep_;
  AVFormatContext* format_ = nullptr;
  Decoder video_, audio_;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* toRgb_ = nullptr;
  double firstTime_ = 0;
};

}  // namespace

VideoRead ReadVideo(const std::string& path, const std::vector<size_t>& keep) {
  av_log_set_level(AV_LOG_QUIET);
  VideoRead out;
  Reader(out, keep).Read(path);
  return out;
}

std::array<double, 3> MeanColour(const std::vector<uint8_t>& rgb) {
  std::array<double, 3> sum{};
  for (size_t i = 0; i < rgb.size(); ++i) sum[i % 3] += rgb[i];
  for (double& s : sum) s /= static_cast<double>(rgb.size() / 3);
  return sum;
}

size_t FirstLoud(const std::vector<float>& sound, float level) {
  size_t i = 0;
  while (i < sound.size() / 2 && std::fabs(sound[2 * i]) < level) ++i;
  return i;
}

}  // namespace host::testing
