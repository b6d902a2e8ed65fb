// The engine's seek sequence through FFmpeg's API alone, no engine code: a
// reference for what FFmpeg's demuxer gives after seeks.
//
//   seek-sequence FILE AHEAD T1 [T2 ...]
//
// Reads FILE whole (its packets: stream, time, size, CRC), then opens it
// again as the engine does (custom I/O over the file with a 131072-byte
// buffer, mp4 and Matroska probed briefly, corrupt packets discarded once the
// streams are known). For each target Ti (seconds) it seeks as the engine
// does (av_seek_frame on no stream to the time, backward, then forward, then
// avformat_seek_file to any frame) and reads on until the first video
// stream's times pass Ti by AHEAD seconds; after the last target it reads to
// the end. Every packet must be the packet of its stream that follows the
// one before it in the whole read (the first after a seek: any of its own).
// Prints each seek, the first video time after it, the first few packets
// that break the rule and a last line: "read to the end" or "READ FAILED",
// and the count of packets that broke it. Exits 0 only when none did.
// tests/reference/seek-sequence.sh builds it against the reference build.
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  int stream;
  int64_t pts;
  int size;
  uint32_t crc;
} Packet;

static Packet* whole;
static int whole_count;

static int file_read(void* opaque, uint8_t* buf, int size) {
  size_t r = fread(buf, 1, (size_t)size, (FILE*)opaque);
  return r ? (int)r : AVERROR_EOF;
}

static int64_t file_seek(void* opaque, int64_t offset, int whence) {
  FILE* f = opaque;
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) {
    off_t at = ftello(f), end;
    if (fseeko(f, 0, SEEK_END) < 0) return AVERROR(EIO);
    end = ftello(f);
    fseeko(f, at, SEEK_SET);
    return end;
  }
  if (fseeko(f, offset, whence) < 0) return AVERROR(EIO);
  return ftello(f);
}

static AVFormatContext* open_file(const char* name) {
  FILE* f = fopen(name, "rb");
  if (!f) return NULL;
  uint8_t* buf = av_malloc(131072);
  AVIOContext* io = buf ? avio_alloc_context(buf, 131072, 0, f, file_read, NULL, file_seek) : NULL;
  AVFormatContext* fmt = avformat_alloc_context();
  if (!io || !fmt) return NULL;
  fmt->pb = io;
  fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  fmt->max_analyze_duration = 5000000;
  if (avformat_open_input(&fmt, name, NULL, NULL) < 0) return NULL;
  if (strncmp(fmt->iformat->name, "matroska", 8) == 0 || strstr(fmt->iformat->name, "mp4")) {
    fmt->probesize = 2097152;
    fmt->max_analyze_duration = 500000;
  }
  if (avformat_find_stream_info(fmt, NULL) < 0) return NULL;
  fmt->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
  return fmt;
}

static uint32_t crc_of(const AVPacket* p) { return av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0, p->data, p->size); }

static int same(int i, const AVPacket* p, uint32_t crc) {
  return whole[i].stream == p->stream_index && whole[i].pts == p->pts && whole[i].size == p->size && whole[i].crc == crc;
}

// The whole read's next packet of `stream` after index i (-1: from the start).
static int next_of(int stream, int i) {
  for (int j = i + 1; j < whole_count; j++)
    if (whole[j].stream == stream) return j;
  return -1;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: seek-sequence FILE AHEAD T1 [T2 ...]\n");
    return 2;
  }
  const char* name = argv[1];
  const double ahead = atof(argv[2]);
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* fmt = open_file(name);
  if (!fmt) {
    printf("%s: cannot open\n", name);
    return 2;
  }
  AVPacket* pkt = av_packet_alloc();
  int r, room = 0;
  while ((r = av_read_frame(fmt, pkt)) >= 0) {
    if (whole_count == room) whole = realloc(whole, sizeof(Packet) * (size_t)(room = room * 2 + 1024));
    whole[whole_count++] = (Packet){pkt->stream_index, pkt->pts, pkt->size, crc_of(pkt)};
    av_packet_unref(pkt);
  }
  if (r != AVERROR_EOF) printf("whole read: %s after %d packets\n", av_err2str(r), whole_count);
  const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, NULL, 0);
  avformat_close_input(&fmt);

  fmt = open_file(name);
  if (!fmt || video < 0 || (unsigned)video >= fmt->nb_streams) {
    printf("%s: cannot open again, or no video\n", name);
    return 2;
  }
  const int64_t start = fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time;
  const AVRational tb = fmt->streams[video]->time_base;
  int broken = 0, failed = 0;
  int* at = calloc(fmt->nb_streams, sizeof(int));
  for (int i = 3; i <= argc; i++) {
    const int last = i == argc;
    const double target = last ? 0 : atof(argv[i]);
    if (!last) {
      const int64_t t = (int64_t)(target * 1e6) + start;
      r = av_seek_frame(fmt, -1, t, AVSEEK_FLAG_BACKWARD);
      if (r < 0) r = av_seek_frame(fmt, -1, t, 0);
      if (r < 0) r = avformat_seek_file(fmt, -1, INT64_MIN, t, INT64_MAX, AVSEEK_FLAG_ANY);
      printf("seek %.3f s: %s\n", target, r < 0 ? av_err2str(r) : "done");
      for (unsigned s = 0; s < fmt->nb_streams; s++) at[s] = -2;
    }
    int first = 1, count = 0;
    for (;;) {
      r = av_read_frame(fmt, pkt);
      if (r < 0) break;
      count++;
      const int s = pkt->stream_index;
      const uint32_t crc = crc_of(pkt);
      const int want = at[s] == -2 ? -2 : next_of(s, at[s]);
      int got = want >= 0 && same(want, pkt, crc) ? want : -1;
      for (int j = 0; got < 0 && j < whole_count; j++)
        if (same(j, pkt, crc)) got = j;
      if (got < 0 || (want != -2 && got != want)) {
        if (broken++ < 8)
          printf("  %s: stream %d at %lld, %d bytes (the whole read's next: %lld, %d bytes)\n",
                 got < 0 ? "not the file's own" : "out of order", s, (long long)pkt->pts, pkt->size,
                 want >= 0 ? (long long)whole[want].pts : -1LL, want >= 0 ? whole[want].size : -1);
      }
      if (got >= 0) at[s] = got;
      int stop = 0;
      if (s == video && pkt->pts != AV_NOPTS_VALUE) {
        const double seconds = av_q2d(tb) * (double)pkt->pts - (double)start / 1e6;
        if (first && !last) printf("  first video packet at %.3f s\n", seconds);
        first = 0;
        stop = !last && seconds >= target + ahead;
      }
      av_packet_unref(pkt);
      if (stop) break;
    }
    if (r < 0 && r != AVERROR_EOF) {
      printf("  read: %s after %d packets\n", av_err2str(r), count);
      failed = 1;
      break;
    }
  }
  printf("%s: %s, %d packets out of order or not the file's own\n", name, failed ? "READ FAILED" : "read to the end",
         broken);
  free(at);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return failed || broken ? 1 : 0;
}
