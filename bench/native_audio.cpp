// The baseline for the audio benchmark: a plain native loop over a file's
// first audio stream, av_read_frame over FFmpeg's own file I/O, decoding
// every packet and converting every frame as the engine does (its decoder
// settings, output format, output-layout rule, mix options on a downmix and
// PCM buffer growth, all from the engine's own functions), then copying each packet's PCM once into a buffer, as the
// host's nCopy does. With NIGHT set, night mode done directly: the AC-3
// decoder's heavy compression option, or for other codecs libavfilter's
// acompressor with the engine's settings between the decoder and the
// conversion (abuffer -> acompressor -> abuffersink, built for the first
// frame).
//
//   native_audio --serve FILE DOWNMIX FLOAT [NIGHT]
//
// Runs one pass for each line read from stdin and answers each with
// "PACKETS BYTES SECONDS CPU_SECONDS" on stdout (BYTES: PCM bytes), so that
// the benchmark's JVM side can interleave these passes with its own. Only
// the read, decode and convert loop is timed; opening and closing are not.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <vector>

#include "audio/audio_codec.h"
#include "audio/dynamic_range.h"
#include "bench_clock.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

struct pass_result {
  int64_t packets = 0;
  int64_t bytes = 0;
  double seconds = 0;
  double cpu_seconds = 0;
};

struct converter {
  SwrContext* swr = nullptr;
  AVChannelLayout in{}, out{};
  int rate = 0, format = -1;
  ~converter() {
    swr_free(&swr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
  }
  bool build(const AVFrame* f, bool downmix, AVSampleFormat out_format) {
    swr_free(&swr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    AVChannelLayout src{};
    if (znt_audio_input_layout(&f->ch_layout, &src) < 0 || znt_audio_output_layout(&src, downmix, &out) < 0 ||
        swr_alloc_set_opts2(&swr, &out, out_format, f->sample_rate, &src, static_cast<AVSampleFormat>(f->format),
                            f->sample_rate, 0, nullptr) < 0) {
      av_channel_layout_uninit(&src);
      return false;
    }
    znt_audio_mix_options(swr, src.nb_channels, out.nb_channels);
    int r = swr_init(swr);
    av_channel_layout_uninit(&src);
    if (r < 0) return false;
    av_channel_layout_copy(&in, &f->ch_layout);
    rate = f->sample_rate;
    format = f->format;
    return true;
  }
};

// The compressor as FFmpeg's API gives it, for frames like the first one.
struct compressor {
  AVFilterGraph* graph = nullptr;
  AVFilterContext *source = nullptr, *sink = nullptr;
  ~compressor() { avfilter_graph_free(&graph); }
  bool build(const AVFrame* f) {
    char layout[128], args[512];
    if (av_channel_layout_describe(&f->ch_layout, layout, sizeof layout) < 0) return false;
    snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", f->sample_rate,
             f->sample_rate, av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format)), layout);
    AVFilterContext* c = nullptr;
    graph = avfilter_graph_alloc();
    return graph &&
           avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", args, nullptr, graph) >= 0 &&
           avfilter_graph_create_filter(&c, avfilter_get_by_name("acompressor"), "c", ZNT_NIGHT_COMPRESSOR, nullptr,
                                        graph) >= 0 &&
           avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph) >=
               0 &&
           avfilter_link(source, 0, c, 0) >= 0 && avfilter_link(c, 0, sink, 0) >= 0 &&
           avfilter_graph_config(graph, nullptr) >= 0;
  }
};

volatile uint8_t sink;

bool audio_pass(const char* path, bool downmix, bool floating, bool night, pass_result* r) {
  const AVSampleFormat out_format = floating ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
    fprintf(stderr, "native_audio: %s: cannot open\n", path);
    avformat_close_input(&fmt);
    return false;
  }
  int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodec* decoder = stream >= 0 ? avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id) : nullptr;
  AVCodecContext* dec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  bool ok = dec && avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0;
  if (ok) {
    znt_audio_configure(dec);
    ok = avcodec_open2(dec, decoder, nullptr) >= 0;
  }
  // The AC-3 family compresses in its decoder; the others through the filter.
  const bool words = ok && av_opt_find(dec->priv_data, "heavy_compr", nullptr, 0, 0);
  if (ok && night && words) ok = av_opt_set_int(dec->priv_data, "heavy_compr", 1, 0) >= 0;
  compressor comp;
  AVFrame* filtered = av_frame_alloc();
  if (!ok) {
    fprintf(stderr, "native_audio: %s: no audio decoder\n", path);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return false;
  }
  for (unsigned i = 0; i < fmt->nb_streams; i++)
    if (static_cast<int>(i) != stream) fmt->streams[i]->discard = AVDISCARD_ALL;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  converter conv;
  uint8_t* pcm = nullptr;
  unsigned pcm_size = 0;
  std::vector<uint8_t> host(1 << 20);

  auto t0 = std::chrono::steady_clock::now();
  double c0 = thread_cpu_seconds();
  while (ok && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index != stream) {
      av_packet_unref(pkt);
      continue;
    }
    r->packets++;
    int sent = avcodec_send_packet(dec, pkt);
    av_packet_unref(pkt);
    if (sent < 0 && sent != AVERROR(EAGAIN)) continue;
    int written = 0;
    while (avcodec_receive_frame(dec, frame) >= 0) {
      if (night && !words) {
        if (!comp.graph && !comp.build(frame)) {
          ok = false;
          break;
        }
        if (av_buffersrc_add_frame(comp.source, frame) < 0 || av_buffersink_get_frame(comp.sink, filtered) < 0) {
          ok = false;
          break;
        }
        av_frame_move_ref(frame, filtered);
      }
      if (!conv.swr || conv.rate != frame->sample_rate || conv.format != frame->format ||
          av_channel_layout_compare(&conv.in, &frame->ch_layout) != 0) {
        if (!conv.build(frame, downmix, out_format)) {
          ok = false;
          break;
        }
      }
      int channels = conv.out.nb_channels, bytes = av_get_bytes_per_sample(out_format);
      int bound = swr_get_out_samples(conv.swr, frame->nb_samples);
      if (!znt_audio_reserve(&pcm, &pcm_size, written + static_cast<int64_t>(bound) * channels * bytes, written)) {
        ok = false;
        break;
      }
      uint8_t* out = pcm + written;
      int n = swr_convert(conv.swr, &out, bound, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      if (n > 0) written += n * channels * bytes;
      av_frame_unref(frame);
    }
    if (written > 0) {
      if (static_cast<size_t>(written) > host.size()) host.resize(static_cast<size_t>(written));
      memcpy(host.data(), pcm, static_cast<size_t>(written));
      sink = host[0];
      r->bytes += written;
    }
  }
  r->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r->cpu_seconds = thread_cpu_seconds() - c0;
  av_free(pcm);
  av_frame_free(&filtered);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  if (!ok) fprintf(stderr, "native_audio: %s: conversion failed\n", path);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  if ((argc != 5 && argc != 6) || strcmp(argv[1], "--serve") != 0) {
    fprintf(stderr, "usage: native_audio --serve FILE DOWNMIX(0|1) FLOAT(0|1) [NIGHT(0|1)]\n");
    return 2;
  }
  const bool night = argc == 6 && atoi(argv[5]) != 0;
  const char* path = argv[2];
  bool downmix = atoi(argv[3]) != 0, floating = atoi(argv[4]) != 0;
  char word[16];
  while (scanf("%15s", word) == 1) {
    pass_result r;
    if (!audio_pass(path, downmix, floating, night, &r)) {
      printf("error\n");
      fflush(stdout);
      return 1;
    }
    printf("%lld %lld %.9f %.9f\n", static_cast<long long>(r.packets), static_cast<long long>(r.bytes), r.seconds,
           r.cpu_seconds);
    fflush(stdout);
  }
  return 0;
}
