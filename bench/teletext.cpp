// Teletext benchmark: a minute of a teletext stream (tests/media/
// make-teletext.py's "many": page 888 five times a second among 2700 other
// page transmissions) fed to the engine's teletext track, side by side with
// FFmpeg's teletext decoder alone given the same packets with the same
// options (what the engine cannot do without), in one process:
//   feed: engine / decoder alone    target <= 1.25
// The engine's side includes its own work: the packet copy, the filtering
// of other pages' rows, the libass events (one renderer, a new track each
// cycle). Each cycle (default 20, after 2 warm-up cycles) decodes the whole
// minute on each side from a new track or decoder; the ratio is the median of the per-cycle ratios by the wall clock
// and by the thread's CPU time.
//
//   teletext [--cycles N] FONT FILE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "bench_clock.h"
#include "subtitles/subtitles.h"
#include "subtitles/teletext.h"

namespace {

struct Packet {
  std::vector<uint8_t> data;
  int64_t pts_us;
};

struct Bench {
  const char* font;
  AVFormatContext* fmt = nullptr;
  std::vector<Packet> packets;
  znt_subtitles* renderer = nullptr;  // made once: libass's set-up is no part of a track
  size_t pages = 0;

  void engine() {
    if (!znt_subtitles_open_teletext(renderer, fmt->streams[0], 888)) abort();
    for (const Packet& p : packets)
      znt_subtitles_feed(renderer, p.data.data(), static_cast<int32_t>(p.data.size()), p.pts_us, 0);
    znt_subtitles_close_track(renderer);
  }

  void decoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVB_TELETEXT);
    AVCodecContext* d = avcodec_alloc_context3(codec);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "txt_format", "ass", 0);
    av_dict_set(&options, "txt_page", "888", 0);
    av_dict_set(&options, "txt_default_region", "0", 0);
    d->pkt_timebase = AVRational{1, 1000000};
    if (avcodec_open2(d, codec, &options) < 0) abort();
    av_dict_free(&options);
    AVPacket* pkt = av_packet_alloc();
    for (const Packet& p : packets) {
      av_new_packet(pkt, static_cast<int>(p.data.size()));
      memcpy(pkt->data, p.data.data(), p.data.size());
      pkt->pts = p.pts_us;
      AVSubtitle sub;
      int got = 0;
      if (avcodec_decode_subtitle2(d, &sub, &got, pkt) >= 0 && got) {
        pages++;
        avsubtitle_free(&sub);
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avcodec_free_context(&d);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int cycles = 20, arg = 1;
  if (argc > 2 && strcmp(argv[1], "--cycles") == 0) {
    cycles = atoi(argv[2]);
    arg = 3;
  }
  if (argc - arg != 2 || cycles < 1) {
    fprintf(stderr, "usage: teletext [--cycles N] FONT FILE\n");
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);
  Bench b;
  b.font = argv[arg];
  if (!(b.renderer = znt_subtitles_create(b.font, "Noto Sans"))) return 1;
  if (avformat_open_input(&b.fmt, argv[arg + 1], nullptr, nullptr) < 0 || avformat_find_stream_info(b.fmt, nullptr) < 0)
    return 1;
  AVPacket* pkt = av_packet_alloc();
  const AVRational tb = b.fmt->streams[0]->time_base;
  while (av_read_frame(b.fmt, pkt) >= 0) {
    if (pkt->stream_index == 0)
      b.packets.push_back(
          {std::vector<uint8_t>(pkt->data, pkt->data + pkt->size), av_rescale_q(pkt->pts, tb, AVRational{1, 1000000})});
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  PassKind<Bench> kinds[] = {{"engine", &Bench::engine, {}, {}}, {"decoder", &Bench::decoder, {}, {}}};
  run_cycles(b, kinds, 2, cycles, CLOCK_THREAD_CPUTIME_ID);
  const double wall = median(ratios(kinds[0].seconds, kinds[1].seconds, cycles));
  const double cpu = median(ratios(kinds[0].cpu, kinds[1].cpu, cycles));
  printf("  %zu packets a minute; engine %.1f ms (%.1f CPU), decoder alone %.1f ms (%.1f CPU), medians of %d cycles\n",
         b.packets.size(), 1e3 * median(kinds[0].seconds), 1e3 * median(kinds[0].cpu), 1e3 * median(kinds[1].seconds),
         1e3 * median(kinds[1].cpu), cycles);
  printf("teletext feed: ratio %.3f (wall %.3f, CPU %.3f), target <= 1.25: %s\n", cpu, wall, cpu,
         cpu <= 1.25 ? "met" : "missed");
  znt_subtitles_free(b.renderer);
  avformat_close_input(&b.fmt);
  return 0;
}
