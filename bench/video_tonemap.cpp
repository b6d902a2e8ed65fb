// Tone-mapping benchmark: the engine's presentation of HDR10 pictures on an
// SDR screen against the plain conversion of the same pictures, side by side
// in one process:
//   engine: znt_video_render of the 10-bit pictures into a window, the
//           decoder record told that its screen is SDR (the table path for
//           YV12, swscale's frame API for RGBX);
//   plain:  znt_video_render of the same pictures into the same kind of
//           window on a record never told about its screen: swscale's plain
//           10-bit conversion, what the same pictures cost without tone
//           mapping;
//   direct: sws_scale_frame of the same pictures with swscale's colour
//           management (perceptual intent, bilinear, automatic threads,
//           BT.709 tags) into a buffer of the window's layout: what tone
//           mapping cost before the table path;
// each for a YV12 window and for an RGBX one (a window refusing YV12).
//
//   video_tonemap [--cycles N] [--frames K] FILE
//   video_tonemap --first [FOLDER] FILE
//
// The pictures (the first K of FILE's video stream, default 4) are decoded
// up front by plain FFmpeg. The windows are this program's own, as in
// video_render: one buffer allocated once, nothing filled or copied back.
// Every conversion is set up before the timed cycles. Each cycle runs one
// pass of each kind (every picture twice), in rotating order; 1 warm-up
// cycle, then N (default 10). Times are wall clock and the process's CPU
// time (swscale converts on several threads).
//
// --first times the first picture of a stream on a new record: cold (the
// process's tables dropped, no cache folder), warm (a table of the same
// description in the process, as for the next stream), and from the cache
// folder FOLDER (the process's tables dropped, the file left by the cold
// run), CPU and wall clock.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_video.h"
#include "video/tonemap.h"
#include "video/tonemap_lut.h"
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

struct Bench {
  std::vector<AVFrame*> pictures;
  znt_video_codec* engine = nullptr;       // SDR screen, YV12 window
  znt_video_codec* plain = nullptr;        // as-is, YV12 window
  znt_video_codec* engine_rgbx = nullptr;  // SDR screen, a window refusing YV12
  znt_video_codec* plain_rgbx = nullptr;
  SwsContext* sws = nullptr;
  SwsContext* sws_rgbx = nullptr;
  AVFrame* dst = av_frame_alloc();
  std::vector<uint8_t> target;

  void render(znt_video_codec* codec, int want) {
    for (int r = 0; r < kRepeats; r++)
      for (AVFrame* f : pictures)
        if (znt_video_render(codec, f) != want) {
          fprintf(stderr, "video_tonemap: the engine did not draw as expected\n");
          exit(1);
        }
  }
  void engine_pass() { render(engine, 2); }
  void plain_pass() { render(plain, 1); }
  void engine_rgbx_pass() { render(engine_rgbx, 2); }
  void plain_rgbx_pass() { render(plain_rgbx, 1); }
  void direct(SwsContext* c, bool rgbx) {
    for (int r = 0; r < kRepeats; r++)
      for (AVFrame* f : pictures) {
        int w = f->width, h = f->height, s = (w + 15) / 16 * 16, cs = znt_yv12_chroma_stride(s);
        uint8_t* y = target.data();
        uint8_t* v = y + static_cast<size_t>(s) * h;
        uint8_t* u = v + static_cast<size_t>(cs) * ((h + 1) / 2);
        dst->format = rgbx ? AV_PIX_FMT_RGB0 : AV_PIX_FMT_YUV420P;
        dst->width = w;
        dst->height = h;
        dst->colorspace = rgbx ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
        dst->color_range = rgbx ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        dst->data[0] = y;
        dst->data[1] = rgbx ? nullptr : u;
        dst->data[2] = rgbx ? nullptr : v;
        dst->linesize[0] = rgbx ? 4 * s : s;
        dst->linesize[1] = dst->linesize[2] = rgbx ? 0 : cs;
        dst->chroma_location = f->chroma_location;
        if (sws_scale_frame(c, dst, f) < 0) {
          fprintf(stderr, "video_tonemap: swscale refused the pictures\n");
          exit(1);
        }
      }
  }
  void direct_pass() { direct(sws, false); }
  void direct_rgbx_pass() { direct(sws_rgbx, true); }
};

SwsContext* direct_context() {
  SwsContext* c = sws_alloc_context();
  c->intent = SWS_INTENT_PERCEPTUAL;
  c->flags = SWS_BILINEAR;
  c->threads = 0;
  return c;
}

znt_video_codec* record(AVCodecParameters* par, bool sdr, bool refuses_yv12) {
  znt_video_codec* v = znt_video_open(par);
  if (!v || (sdr && znt_video_display(v, ZNT_DISPLAY_SDR) != 0)) exit(1);
  ANativeWindow* w = new ANativeWindow;
  w->refuses_yv12 = refuses_yv12;
  znt_video_attach(v, w, nullptr);
  return v;
}

// The first picture on a new record: its wall and CPU seconds.
std::pair<double, double> first_picture(AVCodecParameters* par, const AVFrame* f) {
  znt_video_codec* v = record(par, true, false);
  int drawn = 0;
  auto t = time_of(CLOCK_PROCESS_CPUTIME_ID, [&] { drawn = znt_video_render(v, f); });
  znt_video_free(v);
  if (drawn != 2) exit(1);
  return t;
}

int first_run(const char* folder, const char* path) {
  AVCodecParameters* par = avcodec_parameters_alloc();
  std::vector<AVFrame*> pictures = first_pictures(path, 1, par);
  if (pictures.empty() || !znt_tonemap_wanted(pictures[0])) return 1;
  const AVFrame* f = pictures[0];
  znt_tonemap_cache_clear();
  if (znt_tonemap_cache_folder(nullptr) != 0) return 1;
  auto cold = first_picture(par, f);
  auto warm = first_picture(par, f);
  // The cold run again, now writing the folder's file; then from the file.
  znt_tonemap_cache_clear();
  if (znt_tonemap_cache_folder(folder) != 0) return 1;
  first_picture(par, f);
  znt_tonemap_cache_clear();
  auto file = first_picture(par, f);
  printf("%s: %dx%d, %d CPUs\n", path, f->width, f->height, av_cpu_count());
  printf(
      "tone map first picture: cold %.0f ms cpu (%.0f ms wall), warm %.2f ms cpu (%.2f ms wall), "
      "from the cache folder %.1f ms cpu (%.1f ms wall); target <= 100 ms cpu: %s\n",
      cold.second * 1e3, cold.first * 1e3, warm.second * 1e3, warm.first * 1e3, file.second * 1e3, file.first * 1e3,
      warm.second <= 0.1 && file.second <= 0.1 ? "met" : "missed");
  for (AVFrame*& p : pictures) av_frame_free(&p);
  avcodec_parameters_free(&par);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  if (argc >= 3 && !strcmp(argv[1], "--first")) return first_run(argc > 3 ? argv[2] : nullptr, argv[argc - 1]);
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
  const AVFrame* first = b.pictures[0];
  int w = first->width, h = first->height, s = (w + 15) / 16 * 16;
  b.target.resize(static_cast<size_t>(s) * h * 4);
  // Records as VideoCodec.nOpen makes them, each given a window of its own.
  b.engine = record(par, true, false);
  b.plain = record(par, false, false);
  b.engine_rgbx = record(par, true, true);
  b.plain_rgbx = record(par, false, true);
  b.sws = direct_context();
  b.sws_rgbx = direct_context();
  b.dst->color_primaries = AVCOL_PRI_BT709;
  b.dst->color_trc = AVCOL_TRC_BT709;

  // Setting up: the first picture of each.
  int drawn = 0;
  auto [setup_wall, setup_cpu] = time_of(CLOCK_PROCESS_CPUTIME_ID, [&] { drawn = znt_video_render(b.engine, first); });
  if (drawn != 2) return 1;
  auto [setup_rgbx_wall, setup_rgbx_cpu] =
      time_of(CLOCK_PROCESS_CPUTIME_ID, [&] { drawn = znt_video_render(b.engine_rgbx, first); });
  b.direct_pass();
  b.direct_rgbx_pass();

  PassKind<Bench> kinds[] = {{"engine", &Bench::engine_pass, {}, {}},    {"plain", &Bench::plain_pass, {}, {}},
                             {"direct", &Bench::direct_pass, {}, {}},    {"engine", &Bench::engine_rgbx_pass, {}, {}},
                             {"plain", &Bench::plain_rgbx_pass, {}, {}}, {"direct", &Bench::direct_rgbx_pass, {}, {}}};
  const int n = 6;
  run_cycles(b, kinds, 1, cycles, CLOCK_PROCESS_CPUTIME_ID);
  int per_pass = kRepeats * static_cast<int>(b.pictures.size());
  printf("%s: %dx%d %s, %zu pictures x %d per pass; %d cycles; %d CPUs\n", path, w, h,
         av_get_pix_fmt_name(static_cast<AVPixelFormat>(first->format)), b.pictures.size(), kRepeats, cycles,
         av_cpu_count());
  printf("  setting up (first picture): YV12 %.0f ms wall, %.0f ms cpu; RGBX %.0f ms wall, %.0f ms cpu\n",
         setup_wall * 1e3, setup_cpu * 1e3, setup_rgbx_wall * 1e3, setup_rgbx_cpu * 1e3);
  for (int k = 0; k < n; k++)
    printf("  %s %-7s %8.3f ms per picture wall, %8.3f ms cpu (medians)\n", k < 3 ? "YV12" : "RGBX", kinds[k].name,
           median(kinds[k].seconds) * 1e3 / per_pass, median(kinds[k].cpu) * 1e3 / per_pass);
  for (int base = 0; base < n; base += 3) {
    double plain = median(ratios(kinds[base].cpu, kinds[base + 1].cpu, cycles));
    double plain_wall = median(ratios(kinds[base].seconds, kinds[base + 1].seconds, cycles));
    double today = median(ratios(kinds[base].cpu, kinds[base + 2].cpu, cycles));
    printf(
        "tone map %dp %s: ratio %.3f to the plain conversion (CPU; wall %.3f), target <= 1.5: %s; "
        "%.3f of swscale's tone mapping (CPU)\n",
        h, base ? "RGBX" : "YV12", plain, plain_wall, plain <= 1.5 ? "met" : "missed", today);
  }
  for (znt_video_codec* v : {b.engine, b.plain, b.engine_rgbx, b.plain_rgbx}) znt_video_free(v);
  sws_free_context(&b.sws);
  sws_free_context(&b.sws_rgbx);
  av_frame_free(&b.dst);
  for (AVFrame*& f : b.pictures) av_frame_free(&f);
  avcodec_parameters_free(&par);
  return 0;
}
