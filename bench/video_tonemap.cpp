// Tone-mapping benchmark: the engine's presentation of HDR10 pictures on an
// SDR screen against the same FFmpeg conversion called directly, and what a
// tone-mapped picture costs against the plain YV12 copy of a picture of the
// same size, side by side in one process:
//   engine: znt_video_render of the 10-bit pictures into a YV12 window, the
//           decoder record told that its screen is SDR (swscale's frame API,
//           perceptual intent, BT.709 out);
//   direct: sws_scale_frame of the same pictures with the same settings
//           (perceptual intent, bilinear, automatic threads, BT.709 tags)
//           into a buffer of the window's layout;
//   copy:   znt_video_render of the same pictures made 8-bit beforehand, on a
//           record never told about its screen: today's plane copies.
//
//   video_tonemap [--cycles N] [--frames K] FILE
//
// The pictures (the first K of FILE's video stream, default 4) are decoded
// up front by plain FFmpeg. The window is this program's own, as in
// video_render: one buffer allocated once, nothing filled or copied back.
// Both conversions are set up before the timed cycles (swscale builds its
// tone-mapping tables once, which takes seconds; the setup time is printed).
// Each cycle runs one pass of each kind (every picture twice), in rotating
// order; 1 warm-up cycle, then N (default 10). Times are wall clock and the
// process's CPU time (swscale converts on several threads).
#include <android/native_window.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "video/tonemap.h"
#include "video/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

struct ANativeWindow {
  int refs = 1;
  int32_t width = 0, height = 0, format = 0;
  std::vector<uint8_t> pixels;
};

extern "C" void ANativeWindow_acquire(ANativeWindow* w) { w->refs++; }
extern "C" void ANativeWindow_release(ANativeWindow* w) {
  if (--w->refs == 0) delete w;
}
extern "C" int32_t ANativeWindow_setBuffersGeometry(ANativeWindow* w, int32_t width, int32_t height, int32_t format) {
  w->width = width;
  w->height = height;
  w->format = format;
  return 0;
}
extern "C" int32_t ANativeWindow_lock(ANativeWindow* w, ANativeWindow_Buffer* b, ARect*) {
  int32_t stride = (w->width + 15) / 16 * 16;
  size_t size = static_cast<size_t>(stride) * w->height +
                2 * static_cast<size_t>(znt_yv12_chroma_stride(stride)) * ((w->height + 1) / 2);
  if (w->pixels.size() < size) w->pixels.resize(size);
  *b = ANativeWindow_Buffer{w->width, w->height, stride, w->format, w->pixels.data(), {}};
  return 0;
}
extern "C" int32_t ANativeWindow_unlockAndPost(ANativeWindow*) { return 0; }

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kRepeats = 2;

struct Decoded {
  std::vector<AVFrame*> pictures;
  AVCodecParameters* par = avcodec_parameters_alloc();
};

bool decode(const char* path, int count, Decoded* out) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0)
    return false;
  int s = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = s >= 0 ? avcodec_find_decoder(fmt->streams[s]->codecpar->codec_id) : nullptr;
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[s]->codecpar) >= 0 &&
      avcodec_open2(ctx, codec, nullptr) == 0) {
    avcodec_parameters_copy(out->par, fmt->streams[s]->codecpar);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto take = [&] {
      while (static_cast<int>(out->pictures.size()) < count && avcodec_receive_frame(ctx, f) == 0) {
        out->pictures.push_back(av_frame_clone(f));
        av_frame_unref(f);
      }
    };
    while (static_cast<int>(out->pictures.size()) < count && av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == s) avcodec_send_packet(ctx, pkt);
      av_packet_unref(pkt);
      take();
    }
    avcodec_send_packet(ctx, nullptr);
    take();
    av_frame_free(&f);
    av_packet_free(&pkt);
  }
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return !out->pictures.empty();
}

// The same picture in 8 bits, limited range: what the copy path draws.
AVFrame* eight_bit(const AVFrame* f) {
  AVFrame* o = av_frame_alloc();
  o->format = AV_PIX_FMT_YUV420P;
  o->width = f->width;
  o->height = f->height;
  o->color_range = AVCOL_RANGE_MPEG;
  if (av_frame_get_buffer(o, 0) < 0) exit(1);
  SwsContext* c = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                 AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  sws_scale(c, f->data, f->linesize, 0, f->height, o->data, o->linesize);
  sws_freeContext(c);
  return o;
}

struct Bench {
  std::vector<AVFrame*> pictures, pictures8;
  znt_video_codec* engine = nullptr;
  znt_video_codec* copy = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* dst = av_frame_alloc();
  std::vector<uint8_t> target;

  std::pair<double, double> time_of(void (Bench::*pass)()) {
    auto t0 = clock_type::now();
    double c0 = process_cpu_seconds();
    (this->*pass)();
    return {std::chrono::duration<double>(clock_type::now() - t0).count(), process_cpu_seconds() - c0};
  }
  void render(znt_video_codec* codec, const std::vector<AVFrame*>& list, int want) {
    for (int r = 0; r < kRepeats; r++)
      for (AVFrame* f : list)
        if (znt_video_render(codec, f) != want) {
          fprintf(stderr, "video_tonemap: the engine did not draw as expected\n");
          exit(1);
        }
  }
  void engine_pass() { render(engine, pictures, 2); }
  void copy_pass() { render(copy, pictures8, 1); }
  void direct_pass() {
    for (int r = 0; r < kRepeats; r++)
      for (AVFrame* f : pictures) {
        int w = f->width, h = f->height, s = (w + 15) / 16 * 16, c = znt_yv12_chroma_stride(s);
        uint8_t* y = target.data();
        uint8_t* v = y + static_cast<size_t>(s) * h;
        uint8_t* u = v + static_cast<size_t>(c) * ((h + 1) / 2);
        dst->format = AV_PIX_FMT_YUV420P;
        dst->width = w;
        dst->height = h;
        dst->data[0] = y;
        dst->data[1] = u;
        dst->data[2] = v;
        dst->linesize[0] = s;
        dst->linesize[1] = dst->linesize[2] = c;
        dst->chroma_location = f->chroma_location;
        if (sws_scale_frame(sws, dst, f) < 0) {
          fprintf(stderr, "video_tonemap: swscale refused the pictures\n");
          exit(1);
        }
      }
  }
};

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  int cycles = 10, count = 4;
  const char* path = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--cycles") && i + 1 < argc)
      cycles = std::max(1, atoi(argv[++i]));
    else if (!strcmp(argv[i], "--frames") && i + 1 < argc)
      count = std::max(1, atoi(argv[++i]));
    else
      path = argv[i];
  }
  if (!path) {
    fprintf(stderr, "usage: video_tonemap [--cycles N] [--frames K] FILE\n");
    return 2;
  }
  Bench b;
  Decoded d;
  if (!decode(path, count, &d)) {
    fprintf(stderr, "video_tonemap: %s: no pictures\n", path);
    return 1;
  }
  b.pictures = d.pictures;
  if (!znt_tonemap_wanted(b.pictures[0])) {
    fprintf(stderr, "video_tonemap: %s: the pictures are not HDR\n", path);
    return 1;
  }
  for (AVFrame* f : b.pictures) b.pictures8.push_back(eight_bit(f));
  const AVFrame* first = b.pictures[0];
  int w = first->width, h = first->height, s = (w + 15) / 16 * 16;
  b.target.resize(static_cast<size_t>(s) * h + 2 * static_cast<size_t>(znt_yv12_chroma_stride(s)) * ((h + 1) / 2));
  // Records as VideoCodec.nOpen makes them, each given a window of its own.
  b.engine = znt_video_open(d.par);
  b.copy = znt_video_open(d.par);
  if (!b.engine || !b.copy || znt_video_display(b.engine, ZNT_DISPLAY_SDR) != 0) return 1;
  znt_video_attach(b.engine, new ANativeWindow, nullptr);
  znt_video_attach(b.copy, new ANativeWindow, nullptr);
  b.sws = sws_alloc_context();
  b.sws->intent = SWS_INTENT_PERCEPTUAL;
  b.sws->flags = SWS_BILINEAR;
  b.sws->threads = 0;
  b.dst->color_primaries = AVCOL_PRI_BT709;
  b.dst->color_trc = AVCOL_TRC_BT709;
  b.dst->colorspace = AVCOL_SPC_BT709;
  b.dst->color_range = AVCOL_RANGE_MPEG;

  // Setting up: the first picture of each side.
  auto t0 = clock_type::now();
  double c0 = process_cpu_seconds();
  if (znt_video_render(b.engine, first) != 2) return 1;
  double setup_wall = std::chrono::duration<double>(clock_type::now() - t0).count();
  double setup_cpu = process_cpu_seconds() - c0;
  b.direct_pass();
  b.copy_pass();

  struct Kind {
    const char* name;
    void (Bench::*pass)();
    std::vector<double> seconds, cpu;
  } kinds[] = {{"engine", &Bench::engine_pass, {}, {}},
               {"direct", &Bench::direct_pass, {}, {}},
               {"copy", &Bench::copy_pass, {}, {}}};
  const int n = 3;
  for (int c = -1; c < cycles; c++) {
    std::pair<double, double> t[n];
    for (int j = 0; j < n; j++) {
      int k = (c + 1 + j) % n;
      t[k] = b.time_of(kinds[k].pass);
    }
    if (c < 0) continue;
    for (int k = 0; k < n; k++) {
      kinds[k].seconds.push_back(t[k].first);
      kinds[k].cpu.push_back(t[k].second);
    }
  }
  int per_pass = kRepeats * static_cast<int>(b.pictures.size());
  printf("%s: %dx%d %s, %zu pictures x %d per pass; %d cycles; %d CPUs\n", path, w, h,
         av_get_pix_fmt_name(static_cast<AVPixelFormat>(first->format)), b.pictures.size(), kRepeats, cycles,
         av_cpu_count());
  printf("  setting up the tone mapping (first picture): %.0f ms wall, %.0f ms cpu\n", setup_wall * 1e3,
         setup_cpu * 1e3);
  double ms[n], ms_cpu[n];
  for (int k = 0; k < n; k++) {
    ms[k] = median(kinds[k].seconds) * 1e3 / per_pass;
    ms_cpu[k] = median(kinds[k].cpu) * 1e3 / per_pass;
    printf("  %-7s %8.3f ms per picture wall, %8.3f ms cpu (medians)\n", kinds[k].name, ms[k], ms_cpu[k]);
  }
  std::vector<double> r, rc;
  for (int i = 0; i < cycles; i++) {
    r.push_back(kinds[1].seconds[i] / kinds[0].seconds[i]);
    rc.push_back(kinds[1].cpu[i] / kinds[0].cpu[i]);
  }
  printf("  a tone-mapped picture costs %.0f times the plain YV12 copy (CPU), %.0f times by the wall clock\n",
         ms_cpu[0] / ms_cpu[2], ms[0] / ms[2]);
  printf("tone map %dp: ratio %.3f (wall %.3f, CPU %.3f), target >= 0.95: %s\n", h, median(rc), median(r), median(rc),
         median(rc) >= 0.95 ? "met" : "missed");
  znt_video_free(b.engine);
  znt_video_free(b.copy);
  sws_free_context(&b.sws);
  av_frame_free(&b.dst);
  for (AVFrame*& f : b.pictures) av_frame_free(&f);
  for (AVFrame*& f : b.pictures8) av_frame_free(&f);
  avcodec_parameters_free(&d.par);
  return 0;
}
