// Deinterlacing benchmark: the engine's decode, deinterlace (one picture per
// field) and presentation of an interlaced file against a plain FFmpeg
// program doing decode and bwdif on the same file, side by side in one
// process:
//   engine: the core's demuxer over a file source, znt_video_open,
//           znt_video_deinterlace(field), send/receive, every picture drawn
//           with znt_video_render into a YV12 window of this program's own
//           (one buffer allocated once, a post does nothing) and freed;
//   plain:  av_read_frame over FFmpeg's own file I/O, a decoder set up as
//           the engine's (znt_video_configure), buffer -> bwdif
//           (send_field, parity auto, deint=interlaced) -> buffersink, every
//           picture taken and released.
//
//   native_deinterlace [--cycles N] [--no-present] FILE
//
// --no-present leaves the engine's znt_video_render out, to show what the
// presentation's plane copies cost beside the decode and the filter.
//
// Each cycle runs one pass of each, alternating which goes first; one
// warm-up cycle, then N (default 6). Only the passes are timed, by the wall
// clock and by the CPU time of the whole process (the decoder's and the
// filter's threads included). Prints each side's pictures per second, the
// cost of one second of the file on the engine's side against real time,
// and the ratio engine/plain of speeds, medians of per-cycle ratios.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "bench_clock.h"
#include "bench_video.h"
#include "demux/demuxer.h"
#include "demux/file_source.h"
#include "video/deinterlace.h"
#include "video/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
}

namespace {

using clock_type = std::chrono::steady_clock;

struct Pass {
  long long pictures = 0;
  double seconds = 0, cpu_seconds = 0;
  double media_seconds = 0;  // the file's length, from the first picture's time to the last's end
};

[[noreturn]] void die(const char* why) {
  fprintf(stderr, "native_deinterlace: %s\n", why);
  exit(1);
}

bool present = true;

Pass engine_pass(const char* path) {
  Pass r;
  znt_file_source* file = znt_file_source_open(path);
  if (!file) die("cannot open the file");
  znt_source io = znt_file_source_interface(file);
  znt_demuxer* d = znt_demuxer_create(&io);
  if (!d || znt_demuxer_open(d, path) != 0) die("the engine cannot open the file");
  AVFormatContext* fmt = znt_demuxer_format(d);
  int s = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  for (unsigned i = 0; i < fmt->nb_streams; i++) znt_demuxer_select(d, static_cast<int>(i), static_cast<int>(i) == s);
  znt_video_codec* v = znt_video_open(znt_stream_params(d, s));
  if (!v || znt_video_deinterlace(v, ZNT_DEINTERLACE_FIELD) != 0) die("the engine cannot open the decoder");
  ANativeWindow* window = new ANativeWindow;
  znt_video_attach(v, window, nullptr);
  std::vector<uint8_t> buf(4 << 20);
  int64_t first = INT64_MAX, last = INT64_MIN;
  auto take = [&] {
    int64_t meta[4];
    while (AVFrame* f = znt_video_receive(v, meta)) {
      if (present && znt_video_render(v, f) != 1) die("the engine drew nothing");
      first = std::min(first, meta[0]);
      last = std::max(last, meta[0] + f->duration);
      av_frame_free(&f);
      r.pictures++;
    }
  };
  auto t0 = clock_type::now();
  double c0 = process_cpu_seconds();
  for (;;) {
    int64_t info[5];
    int n = znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info);
    if (n < 0) die("a packet does not fit");
    if (n == 0) break;
    bool dts = info[1] == AV_NOPTS_VALUE;
    for (;;) {
      int sent = znt_video_send(v, buf.data(), n, dts ? info[2] : info[1], dts);
      take();
      if (sent != 1) break;
    }
  }
  znt_video_send(v, nullptr, 0, 0, false);
  take();
  r.seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
  r.cpu_seconds = process_cpu_seconds() - c0;
  r.media_seconds = static_cast<double>(last - first) / 1e6;
  znt_video_free(v);
  znt_demuxer_free(d);
  znt_file_source_free(file);
  return r;
}

Pass plain_pass(const char* path) {
  Pass r;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0)
    die("FFmpeg cannot open the file");
  int s = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  for (unsigned i = 0; i < fmt->nb_streams; i++)
    fmt->streams[i]->discard = static_cast<int>(i) == s ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  AVStream* st = fmt->streams[s];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, st->codecpar);
  znt_video_configure(ctx);
  ctx->pkt_timebase = st->time_base;
  if (avcodec_open2(ctx, codec, nullptr) != 0) die("FFmpeg cannot open the decoder");
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVFilterGraph* graph = nullptr;
  AVFilterContext *src = nullptr, *sink = nullptr;
  auto drain_sink = [&] {
    while (av_buffersink_get_frame(sink, frame) >= 0) {
      r.pictures++;
      av_frame_unref(frame);
    }
  };
  auto filter = [&](AVFrame* f) {
    if (!graph) {
      graph = avfilter_graph_alloc();
      char args[256];
      snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", f->width, f->height,
               f->format, st->time_base.num, st->time_base.den);
      AVFilterContext* bwdif = nullptr;
      if (avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args, nullptr, graph) < 0 ||
          avfilter_graph_create_filter(&bwdif, avfilter_get_by_name("bwdif"), "bwdif",
                                       "mode=send_field:parity=auto:deint=interlaced", nullptr, graph) < 0 ||
          avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) < 0 ||
          avfilter_link(src, 0, bwdif, 0) < 0 || avfilter_link(bwdif, 0, sink, 0) < 0 ||
          avfilter_graph_config(graph, nullptr) < 0)
        die("cannot build the filter");
    }
    if (f) f->pts = f->best_effort_timestamp;
    if (av_buffersrc_add_frame(src, f) < 0) die("the filter refused a picture");
    drain_sink();
  };
  auto send = [&](const AVPacket* p) {
    for (;;) {
      int e = avcodec_send_packet(ctx, p);
      while (avcodec_receive_frame(ctx, frame) == 0) filter(frame);
      if (e != AVERROR(EAGAIN)) return;
    }
  };
  auto t0 = clock_type::now();
  double c0 = process_cpu_seconds();
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == s) send(pkt);
    av_packet_unref(pkt);
  }
  send(nullptr);
  if (graph) filter(nullptr);
  r.seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
  r.cpu_seconds = process_cpu_seconds() - c0;
  avfilter_graph_free(&graph);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  int cycles = 6;
  const char* path = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--cycles") && i + 1 < argc)
      cycles = std::max(1, atoi(argv[++i]));
    else if (!strcmp(argv[i], "--no-present"))
      present = false;
    else
      path = argv[i];
  }
  if (!path) {
    fprintf(stderr, "usage: native_deinterlace [--cycles N] [--no-present] FILE\n");
    return 2;
  }
  std::vector<double> wall, cpu, engine_rate, plain_rate, engine_cpu_rate, plain_cpu_rate, cost_cpu, cost_wall;
  long long pictures = 0;
  for (int c = -1; c < cycles; c++) {
    Pass e, p;
    if (c & 1) {
      e = engine_pass(path);
      p = plain_pass(path);
    } else {
      p = plain_pass(path);
      e = engine_pass(path);
    }
    if (e.pictures != p.pictures) {
      fprintf(stderr, "native_deinterlace: engine %lld pictures, plain %lld\n", e.pictures, p.pictures);
      return 1;
    }
    if (c < 0) continue;
    pictures = e.pictures;
    engine_rate.push_back(e.pictures / e.seconds);
    plain_rate.push_back(p.pictures / p.seconds);
    engine_cpu_rate.push_back(e.pictures / e.cpu_seconds);
    plain_cpu_rate.push_back(p.pictures / p.cpu_seconds);
    wall.push_back(engine_rate.back() / plain_rate.back());
    cpu.push_back(engine_cpu_rate.back() / plain_cpu_rate.back());
    cost_cpu.push_back(e.cpu_seconds / e.media_seconds);
    cost_wall.push_back(e.seconds / e.media_seconds);
  }
  printf("%s: %lld pictures per pass; %d cycles\n", path, pictures, cycles);
  printf("  plain   %8.1f pictures/s (median), %8.1f per CPU second\n", median(plain_rate), median(plain_cpu_rate));
  printf("  engine  %8.1f pictures/s (median), %8.1f per CPU second\n", median(engine_rate), median(engine_cpu_rate));
  printf("  one second of video costs the engine %.3f s of CPU and %.3f s of wall clock (median)\n", median(cost_cpu),
         median(cost_wall));
  printf("  engine/plain %.3f wall, %.3f cpu (medians of per-cycle ratios)\n", median(wall), median(cpu));
  return 0;
}
