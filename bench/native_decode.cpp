// The baseline for the video decoding benchmark: a plain native FFmpeg loop
// over a file's first video stream, av_read_frame over FFmpeg's own file I/O,
// the bitstream filter the engine puts on the stream (so the decoder gets the
// same packets), and a decoder set up as the engine sets up its own, by the
// engine's own znt_video_configure (threads, damaged pictures shown, bug
// workarounds). Every
// picture is received and released; nothing is drawn.
//
//   native_decode --serve FILE
//
// Runs one timed pass for each word read from stdin and answers each with
// "FRAMES SECONDS CPU_SECONDS" on stdout (CPU time of the whole process,
// the decoder's threads included); the benchmark's JVM side uses it to
// interleave native and JVM passes. Only the read/send/receive loop is
// timed; opening and closing are not.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <chrono>

#include "bench_clock.h"
#include "demux/demuxer.h"
#include "video/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace {

struct pass_result {
  long long frames = 0;
  double seconds = 0;
  double cpu_seconds = 0;
};

bool decode_pass(const char* path, pass_result* r) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
    fprintf(stderr, "native_decode: %s: cannot open\n", path);
    avformat_close_input(&fmt);
    return false;
  }
  int s = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (s < 0) {
    fprintf(stderr, "native_decode: %s: no video stream\n", path);
    avformat_close_input(&fmt);
    return false;
  }
  for (unsigned i = 0; i < fmt->nb_streams; i++)
    fmt->streams[i]->discard = static_cast<int>(i) == s ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  AVStream* st = fmt->streams[s];
  AVBSFContext* bsf = nullptr;
  const char* name = znt_bsf_name_for(st->codecpar);
  const AVBitStreamFilter* filter = name ? av_bsf_get_by_name(name) : nullptr;
  if (filter && av_bsf_alloc(filter, &bsf) == 0) {
    avcodec_parameters_copy(bsf->par_in, st->codecpar);
    bsf->time_base_in = st->time_base;
    if (av_bsf_init(bsf) < 0) av_bsf_free(&bsf);
  }
  const AVCodecParameters* par = bsf ? bsf->par_out : st->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, par);
  znt_video_configure(ctx);
  ctx->pkt_timebase = st->time_base;
  bool ok = avcodec_open2(ctx, codec, nullptr) == 0;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto send = [&](const AVPacket* p) {
    for (;;) {
      int e = avcodec_send_packet(ctx, p);
      while (avcodec_receive_frame(ctx, frame) == 0) {
        r->frames++;
        av_frame_unref(frame);
      }
      if (e != AVERROR(EAGAIN)) return;
    }
  };
  auto t0 = std::chrono::steady_clock::now();
  double c0 = process_cpu_seconds();
  while (ok && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index != s) {
      av_packet_unref(pkt);
      continue;
    }
    if (!bsf) {
      send(pkt);
      av_packet_unref(pkt);
      continue;
    }
    if (av_bsf_send_packet(bsf, pkt) < 0) av_packet_unref(pkt);
    while (av_bsf_receive_packet(bsf, pkt) == 0) {
      send(pkt);
      av_packet_unref(pkt);
    }
  }
  if (ok) send(nullptr);
  r->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r->cpu_seconds = process_cpu_seconds() - c0;
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  av_bsf_free(&bsf);
  avformat_close_input(&fmt);
  if (!ok) fprintf(stderr, "native_decode: %s: cannot open the decoder\n", path);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  if (argc != 3 || strcmp(argv[1], "--serve") != 0) {
    fprintf(stderr, "usage: native_decode --serve FILE\n");
    return 2;
  }
  char word[16];
  while (scanf("%15s", word) == 1) {
    pass_result r;
    if (!decode_pass(argv[2], &r)) {
      printf("error\n");
      fflush(stdout);
      return 1;
    }
    printf("%lld %.9f %.9f\n", r.frames, r.seconds, r.cpu_seconds);
    fflush(stdout);
  }
  return 0;
}
