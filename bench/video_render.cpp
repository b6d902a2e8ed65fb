// Presentation benchmark: the engine's presentation of decoded 1080p pictures
// against the bare work it cannot avoid, side by side in one process:
//   yv12:   znt_video_render into a window that takes YV12 (8-bit 4:2:0 limited
//           range: plane copies), against
//   memcpy: the same plane bytes copied row by row into a buffer of the same
//           layout;
//   rgbx:   znt_video_render into a window that refuses YV12 (swscale to RGBX),
//           against
//   sws:    one sws_scale of the same picture to RGB0 with the same flags and
//           coefficients, into a buffer of the same stride; sws+set also
//           gives swscale the colour details before every picture (as
//           the engine does), which shows what that costs.
//
//   video_render [--cycles N] [--frames K] FILE
//
// The pictures (the first K of FILE's video stream, default 8) are decoded
// up front by plain FFmpeg. The window here is this program's own: a lock
// hands out one buffer allocated once, unfilled, and a post does nothing, so
// the timed passes hold the engine's own work (geometry, lock, copy or
// conversion, post) and not the cost of a stand-in that fills and copies
// back every buffer. The window reaches the engine as the glue hands it one:
// attached to the record; no JVM is involved.
//
// Each cycle runs one pass of each kind (every picture 4 times), starting
// with a different kind each cycle; 3 warm-up cycles, then N (default 30).
// Ratios are speeds, engine over bare work, as medians of per-cycle ratios.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "bench_video.h"
#include "video/video_internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kRepeats = 4;

struct Bench {
  std::vector<AVFrame*> pictures;
  znt_video_codec* yv12_codec = nullptr;
  znt_video_codec* rgbx_codec = nullptr;
  std::vector<uint8_t> copy_target, sws_target;
  SwsContext* sws = nullptr;

  void render(znt_video_codec* codec) {
    for (int r = 0; r < kRepeats; r++)
      for (AVFrame* f : pictures)
        if (znt_video_render(codec, f) != 1) {
          fprintf(stderr, "video_render: the engine drew nothing\n");
          exit(1);
        }
  }
  void yv12() { render(yv12_codec); }
  void rgbx() { render(rgbx_codec); }

  // One plane: a single block when source and destination rows are both
  // exactly the picture's row, else row by row.
  static void copy(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int row, int rows) {
    if (dst_stride == row && src_stride == row) {
      memcpy(dst, src, static_cast<size_t>(row) * rows);
      return;
    }
    for (int i = 0; i < rows; i++) memcpy(dst + static_cast<size_t>(i) * dst_stride, src + i * src_stride, row);
  }

  // The bytes a YV12 buffer of the window's stride gets: every row of the
  // three planes, once.
  void memcpy_pass() {
    for (int r = 0; r < kRepeats; r++)
      for (AVFrame* f : pictures) {
        int w = f->width, h = f->height, s = (w + 15) / 16 * 16, c = znt_yv12_chroma_stride(s);
        int wc = (w + 1) / 2, hc = (h + 1) / 2;
        uint8_t* y = copy_target.data();
        uint8_t* v = y + static_cast<size_t>(s) * h;
        uint8_t* u = v + static_cast<size_t>(c) * hc;
        copy(y, s, f->data[0], f->linesize[0], w, h);
        copy(u, c, f->data[1], f->linesize[1], wc, hc);
        copy(v, c, f->data[2], f->linesize[2], wc, hc);
      }
  }

  void sws_pass() { scale(false); }
  void sws_set_pass() { scale(true); }
  // With `set`, the colour details are given again for every picture, as a
  // converter shared by pictures of any colour space must.
  void scale(bool set) {
    const int* table = sws_getCoefficients(znt_sws_colorspace(pictures[0]->colorspace, pictures[0]->height));
    for (int r = 0; r < kRepeats; r++)
      for (AVFrame* f : pictures) {
        if (set) sws_setColorspaceDetails(sws, table, 0, table, 0, 0, 1 << 16, 1 << 16);
        int s = (f->width + 15) / 16 * 16;
        uint8_t* const dst[4] = {sws_target.data(), nullptr, nullptr, nullptr};
        const int lines[4] = {s * 4, 0, 0, 0};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, lines);
      }
  }
};

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  int cycles = 30, count = 8;
  const char* path = read_command_line(argc, argv, "video_render", &cycles, &count);
  if (!path) return 2;
  Bench b;
  b.pictures = first_pictures(path, count, nullptr);
  if (b.pictures.empty()) {
    fprintf(stderr, "video_render: %s: no pictures\n", path);
    return 1;
  }
  const AVFrame* first = b.pictures[0];
  if (first->format != AV_PIX_FMT_YUV420P || first->color_range == AVCOL_RANGE_JPEG) {
    fprintf(stderr, "video_render: %s: the pictures are not 8-bit 4:2:0 limited range\n", path);
    return 1;
  }
  // Records as VideoCodec.nOpen leaves them for presentation, each given a
  // window of its own as the glue binds one.
  auto* yv12_record = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
  auto* rgbx_record = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
  ANativeWindow* rgbx_window = new ANativeWindow;
  rgbx_window->refuses_yv12 = true;
  znt_video_attach(yv12_record, new ANativeWindow, nullptr);
  znt_video_attach(rgbx_record, rgbx_window, nullptr);
  b.yv12_codec = yv12_record;
  b.rgbx_codec = rgbx_record;
  int w = first->width, h = first->height, s = (w + 15) / 16 * 16;
  b.copy_target.resize(static_cast<size_t>(s) * h + 2 * static_cast<size_t>(znt_yv12_chroma_stride(s)) * ((h + 1) / 2));
  b.sws_target.resize(static_cast<size_t>(s) * h * 4);
  b.sws = sws_getContext(w, h, static_cast<AVPixelFormat>(first->format), w, h, AV_PIX_FMT_RGB0, SWS_FAST_BILINEAR,
                         nullptr, nullptr, nullptr);
  const int* table = sws_getCoefficients(znt_sws_colorspace(first->colorspace, h));
  sws_setColorspaceDetails(b.sws, table, 0, table, 0, 0, 1 << 16, 1 << 16);
  // The first pictures set the geometry (the second window falls back to
  // RGBX on its first picture).
  b.yv12();
  b.rgbx();
  if (!yv12_record->window || !rgbx_record->rgbx_fallback || yv12_record->rgbx_fallback) {
    fprintf(stderr, "video_render: the windows did not end up as YV12 and RGBX\n");
    return 1;
  }

  PassKind<Bench> kinds[] = {{"yv12", &Bench::yv12, {}, {}},
                             {"memcpy", &Bench::memcpy_pass, {}, {}},
                             {"rgbx", &Bench::rgbx, {}, {}},
                             {"sws", &Bench::sws_pass, {}, {}},
                             {"sws+set", &Bench::sws_set_pass, {}, {}}};
  // Each pass timed by the wall clock and by this thread's CPU time.
  run_cycles(b, kinds, 3, cycles, CLOCK_THREAD_CPUTIME_ID);
  int per_pass = kRepeats * static_cast<int>(b.pictures.size());
  printf("%s: %dx%d, %zu pictures x %d per pass; %d cycles\n", path, w, h, b.pictures.size(), kRepeats, cycles);
  for (const PassKind<Bench>& k : kinds)
    printf("  %-7s %8.3f ms per picture wall, %8.3f ms cpu (medians)\n", k.name, median(k.seconds) * 1e3 / per_pass,
           median(k.cpu) * 1e3 / per_pass);
  // Speed ratios, engine over bare work, of passes of the same cycle; by the
  // wall clock and by this thread's CPU time (which a busy machine disturbs
  // less: time spent waiting for a core does not count).
  std::string summary;
  auto ratio = [&](int engine, int bare, double target) {
    std::vector<double> r = ratios(kinds[bare].seconds, kinds[engine].seconds, cycles);
    std::vector<double> rc = ratios(kinds[bare].cpu, kinds[engine].cpu, cycles);
    printf("  %s/%s %.3f wall, %.3f cpu (medians of per-cycle speed ratios)\n", kinds[engine].name, kinds[bare].name,
           median(r), median(rc));
    // The line every benchmark ends with, judged by the CPU time.
    if (target > 0) {
      char line[160];
      snprintf(line, sizeof(line), "render %s/%s: ratio %.3f (wall %.3f, CPU %.3f), target >= %.2f: %s\n",
               kinds[engine].name, kinds[bare].name, median(rc), median(r), median(rc), target,
               median(rc) >= target ? "met" : "missed");
      summary += line;
    }
  };
  ratio(0, 1, 0.8);
  ratio(2, 3, 0.95);
  ratio(2, 4, 0);
  fputs(summary.c_str(), stdout);
  znt_video_free(yv12_record);
  znt_video_free(rgbx_record);
  sws_freeContext(b.sws);
  for (AVFrame*& f : b.pictures) av_frame_free(&f);
  return 0;
}
