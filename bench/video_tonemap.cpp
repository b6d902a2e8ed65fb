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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_video.h"
#include "video/tonemap.h"
#include "video/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kRepeats = 2;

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
  const char* path = read_command_line(argc, argv, "video_tonemap", &cycles, &count);
  if (!path) return 2;
  Bench b;
  AVCodecParameters* par = avcodec_parameters_alloc();
  b.pictures = first_pictures(path, count, par);
  if (b.pictures.empty()) {
    fprintf(stderr, "video_tonemap: %s: no pictures\n", path);
    return 1;
  }
  if (!znt_tonemap_wanted(b.pictures[0])) {
    fprintf(stderr, "video_tonemap: %s: the pictures are not HDR\n", path);
    return 1;
  }
  for (AVFrame* f : b.pictures) b.pictures8.push_back(eight_bit(f));
  const AVFrame* first = b.pictures[0];
  int w = first->width, h = first->height, s = (w + 15) / 16 * 16;
  b.target.resize(static_cast<size_t>(s) * h + 2 * static_cast<size_t>(znt_yv12_chroma_stride(s)) * ((h + 1) / 2));
  // Records as VideoCodec.nOpen makes them, each given a window of its own.
  b.engine = znt_video_open(par);
  b.copy = znt_video_open(par);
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
  int drawn = 0;
  auto [setup_wall, setup_cpu] = time_of(CLOCK_PROCESS_CPUTIME_ID, [&] { drawn = znt_video_render(b.engine, first); });
  if (drawn != 2) return 1;
  b.direct_pass();
  b.copy_pass();

  PassKind<Bench> kinds[] = {{"engine", &Bench::engine_pass, {}, {}},
                             {"direct", &Bench::direct_pass, {}, {}},
                             {"copy", &Bench::copy_pass, {}, {}}};
  const int n = 3;
  run_cycles(b, kinds, 1, cycles, CLOCK_PROCESS_CPUTIME_ID);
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
  std::vector<double> r = ratios(kinds[1].seconds, kinds[0].seconds, cycles);
  std::vector<double> rc = ratios(kinds[1].cpu, kinds[0].cpu, cycles);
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
  avcodec_parameters_free(&par);
  return 0;
}
