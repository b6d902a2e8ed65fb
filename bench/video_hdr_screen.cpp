// HDR-screen benchmark: the engine's presentation of HDR10 pictures for an
// HDR screen against the same FFmpeg conversion called directly, and what
// such a picture costs against the plain YV12 copy of a picture of the same
// size and against tone mapping for an SDR screen, side by side in one
// process:
//   engine:  znt_video_render of the 10-bit pictures into a 10-bit RGB
//            window, the decoder record told that its screen is HDR
//            (swscale's frame API, x2bgr10le out, BT.2020 and the picture's
//            transfer kept);
//   direct:  sws_scale_frame of the same pictures with the same settings
//            (bilinear, automatic threads, the same tags, no side data)
//            into a buffer of the window's layout;
//   copy:    znt_video_render of the same pictures made 8-bit beforehand, on
//            a record never told about its screen: today's plane copies;
//   tonemap: znt_video_render of the 10-bit pictures on a record told that
//            its screen is SDR, into a YV12 window.
//
//   video_hdr_screen [--cycles N] [--frames K] FILE
//
// The pictures (the first K of FILE's video stream, default 4) are decoded
// up front by plain FFmpeg. The windows are this program's own, as in
// video_render: one buffer allocated once, nothing filled or copied back;
// the dataspace call is this program's too (it takes every value). Every
// conversion is set up before the timed cycles (tone mapping's tables take
// seconds); each cycle runs one pass of each kind (every picture twice), in
// rotating order; 1 warm-up cycle, then N (default 10). Times are wall
// clock and the process's CPU time (swscale converts on several threads).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_video.h"
#include "video/hdr_screen.h"
#include "video/video.h"
#include "video/video_internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kRepeats = 2;

int32_t take_dataspace(ANativeWindow*, int32_t) { return 0; }

struct Bench {
  std::vector<AVFrame*> pictures, pictures8;
  znt_video_codec* engine = nullptr;
  znt_video_codec* copy = nullptr;
  znt_video_codec* tonemap = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* dst = av_frame_alloc();
  std::vector<uint8_t> target;

  void render(znt_video_codec* codec, const std::vector<AVFrame*>& list, int want) {
    for (int r = 0; r < kRepeats; r++)
      for (AVFrame* f : list)
        if (znt_video_render(codec, f) != want) {
          fprintf(stderr, "video_hdr_screen: the engine did not draw as expected\n");
          exit(1);
        }
  }
  void engine_pass() { render(engine, pictures, ZNT_DRAWN_HDR); }
  void copy_pass() { render(copy, pictures8, 1); }
  void tonemap_pass() { render(tonemap, pictures, 2); }
  void direct_pass() {
    for (int r = 0; r < kRepeats; r++)
      for (AVFrame* f : pictures) {
        AVFrame src = *f;
        src.side_data = nullptr;
        src.nb_side_data = 0;
        dst->width = f->width;
        dst->height = f->height;
        dst->data[0] = target.data();
        dst->linesize[0] = (f->width + 15) / 16 * 16 * 4;
        dst->color_trc = f->color_trc;
        dst->chroma_location = f->chroma_location;
        if (sws_scale_frame(sws, dst, &src) < 0) {
          fprintf(stderr, "video_hdr_screen: swscale refused the pictures\n");
          exit(1);
        }
      }
  }
};

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  int cycles = 10, count = 4;
  const char* path = read_command_line(argc, argv, "video_hdr_screen", &cycles, &count);
  if (!path) return 2;
  Bench b;
  AVCodecParameters* par = avcodec_parameters_alloc();
  b.pictures = first_pictures(path, count, par);
  if (b.pictures.empty() || !znt_hdr_dataspace(b.pictures[0])) {
    fprintf(stderr, "video_hdr_screen: %s: no PQ or HLG pictures\n", path);
    return 1;
  }
  for (AVFrame* f : b.pictures) b.pictures8.push_back(eight_bit_copy(f));
  const AVFrame* first = b.pictures[0];
  int w = first->width, h = first->height;
  b.target.resize(static_cast<size_t>((w + 15) / 16 * 16) * h * 4);
  // Records as VideoCodec.nOpen makes them, each given a window of its own.
  b.engine = znt_video_open(par);
  b.copy = znt_video_open(par);
  b.tonemap = znt_video_open(par);
  if (!b.engine || !b.copy || !b.tonemap || znt_video_screen(b.engine, ZNT_DISPLAY_HDR) != 0 ||
      znt_video_screen(b.tonemap, ZNT_DISPLAY_SDR) != 0)
    return 1;
  b.engine->hdr_screen->set_dataspace = take_dataspace;
  znt_video_attach(b.engine, new ANativeWindow, nullptr);
  znt_video_attach(b.copy, new ANativeWindow, nullptr);
  znt_video_attach(b.tonemap, new ANativeWindow, nullptr);
  b.sws = sws_alloc_context();
  b.sws->flags = SWS_BILINEAR;
  b.sws->threads = 0;
  b.dst->format = AV_PIX_FMT_X2BGR10LE;
  b.dst->color_primaries = AVCOL_PRI_BT2020;
  b.dst->colorspace = AVCOL_SPC_RGB;
  b.dst->color_range = AVCOL_RANGE_JPEG;

  // Setting up: the first picture of each side.
  int drawn = 0;
  auto [setup_wall, setup_cpu] = time_of(CLOCK_PROCESS_CPUTIME_ID, [&] { drawn = znt_video_render(b.engine, first); });
  if (drawn != ZNT_DRAWN_HDR) return 1;
  b.direct_pass();
  b.copy_pass();
  b.tonemap_pass();

  PassKind<Bench> kinds[] = {{"engine", &Bench::engine_pass, {}, {}},
                             {"direct", &Bench::direct_pass, {}, {}},
                             {"copy", &Bench::copy_pass, {}, {}},
                             {"tonemap", &Bench::tonemap_pass, {}, {}}};
  const int n = 4;
  run_cycles(b, kinds, 1, cycles, CLOCK_PROCESS_CPUTIME_ID);
  int per_pass = kRepeats * static_cast<int>(b.pictures.size());
  printf("%s: %dx%d %s, %zu pictures x %d per pass; %d cycles; %d CPUs\n", path, w, h,
         av_get_pix_fmt_name(static_cast<AVPixelFormat>(first->format)), b.pictures.size(), kRepeats, cycles,
         av_cpu_count());
  printf("  setting up for the HDR screen (first picture): %.1f ms wall, %.1f ms cpu\n", setup_wall * 1e3,
         setup_cpu * 1e3);
  double ms[n], ms_cpu[n];
  for (int k = 0; k < n; k++) {
    ms[k] = median(kinds[k].seconds) * 1e3 / per_pass;
    ms_cpu[k] = median(kinds[k].cpu) * 1e3 / per_pass;
    printf("  %-7s %8.3f ms per picture wall, %8.3f ms cpu (medians)\n", kinds[k].name, ms[k], ms_cpu[k]);
  }
  std::vector<double> r = ratios(kinds[1].seconds, kinds[0].seconds, cycles);
  std::vector<double> rc = ratios(kinds[1].cpu, kinds[0].cpu, cycles);
  printf("  a picture for an HDR screen costs %.1f times the plain YV12 copy (CPU), %.1f times by the wall clock\n",
         ms_cpu[0] / ms_cpu[2], ms[0] / ms[2]);
  printf("  and %.2f times a tone-mapped picture (CPU), %.2f times by the wall clock\n", ms_cpu[0] / ms_cpu[3],
         ms[0] / ms[3]);
  printf("hdr screen %dp: ratio %.3f (wall %.3f, CPU %.3f), target >= 0.95: %s\n", h, median(rc), median(r), median(rc),
         median(rc) >= 0.95 ? "met" : "missed");
  znt_video_free(b.engine);
  znt_video_free(b.copy);
  znt_video_free(b.tonemap);
  sws_free_context(&b.sws);
  av_frame_free(&b.dst);
  for (AVFrame*& f : b.pictures) av_frame_free(&f);
  for (AVFrame*& f : b.pictures8) av_frame_free(&f);
  avcodec_parameters_free(&par);
  return 0;
}
