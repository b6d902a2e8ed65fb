// The baselines of the viewer benchmarks (bench/first.sh, bench/seek.sh): a
// plain FFmpeg program doing what a player does before a picture shows.
//
//   first: avformat_open_input with FFmpeg's own file I/O, the probing limits
//          the engine sets (five seconds of analysis; 2 MiB and half a second
//          for Matroska and MP4), avformat_find_stream_info, the first video
//          stream chosen and the others discarded, the decoder opened with
//          the engine's own settings (znt_video_configure: thread count and
//          threading, damaged pictures kept, bug workarounds), packets decoded up to the first picture, which is
//          copied plane by plane into a fresh YV12 buffer laid out as a window's.
//   seek:  on a file opened as above (not timed, and kept open for the
//          next request on the same file), for one target time
//          av_seek_frame backward (no stream, microseconds, the container's
//          start time added except in Matroska), avcodec_flush_buffers,
//          packets from the first key packet on decoded up to the first
//          picture at or after the target, copied into the YV12 buffer;
//          when the first key packet comes after the target, the same again
//          from a second earlier, then twice as far each time.
//   count: the first pass again with FFmpeg's file reads counted (the file
//          context's read function wrapped through io_open), not timed.
//
//   native_view --serve
//
// Each request line on stdin is "first FILE", "count FILE" or "seek FILE T"
// (microseconds); the answer is one line: for first "SECONDS CPU_SECONDS
// PICTURE_US" and the seconds of its four stages (open, decoder, picture,
// drawn), for seek "SECONDS CPU_SECONDS PICTURE_US", for count "OPEN_READS OPEN_BYTES READS BYTES HASH" (to the end of
// avformat_find_stream_info, and to the first picture; the hash of the picture
// drawn); "error" when a pass
// fails. CPU time is the whole process's, the decoder's threads included.
// The program decodes nothing through the engine: it links the core only
// for the engine's decoder settings and YV12 layout rules.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "video/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int64_t kNoPts = AV_NOPTS_VALUE;

// Reads of FFmpeg's own file I/O, counted by a wrapper around the read
// function of the context io_open made. One open at a time: plain globals.
struct read_counter {
  int (*read)(void*, uint8_t*, int);
  int (*io_open)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
  long long reads, bytes;
};
read_counter counter;

int counted_read(void* opaque, uint8_t* buf, int size) {
  int r = counter.read(opaque, buf, size);
  counter.reads++;
  if (r > 0) counter.bytes += r;
  return r;
}

int counted_open(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
  int r = counter.io_open(s, pb, url, flags, options);
  if (r >= 0) {
    counter.read = (*pb)->read_packet;
    (*pb)->read_packet = counted_read;
  }
  return r;
}

// A window's YV12 buffer: Y, then Cr, then Cb, with the engine's chroma stride.
struct yv12_buffer {
  uint8_t* data = nullptr;
  int width = 0, height = 0, stride = 0;

  bool fit(int w, int h) {
    if (data && w == width && h == height) return true;
    av_freep(&data);
    width = w;
    height = h;
    stride = (w + 15) / 16 * 16;
    size_t size =
        static_cast<size_t>(stride) * h + 2 * static_cast<size_t>(znt_yv12_chroma_stride(stride)) * ((h + 1) / 2);
    data = static_cast<uint8_t*>(av_malloc(size));
    return data != nullptr;
  }
  ~yv12_buffer() { av_freep(&data); }

  // FNV-1a over the picture's bytes in the buffer, rows without padding:
  // the same picture drawn by the engine hashes alike.
  uint64_t hash() const {
    uint64_t h = 0xcbf29ce484222325ULL;
    auto rows = [&](const uint8_t* p, int step, int w, int n) {
      for (int y = 0; y < n; y++)
        for (int x = 0; x < w; x++) h = (h ^ p[static_cast<ptrdiff_t>(y) * step + x]) * 0x100000001b3ULL;
    };
    int c = znt_yv12_chroma_stride(stride), ch = (height + 1) / 2;
    const uint8_t* v = data + static_cast<ptrdiff_t>(stride) * height;
    rows(data, stride, width, height);
    rows(v, c, (width + 1) / 2, ch);
    rows(v + static_cast<ptrdiff_t>(c) * ch, c, (width + 1) / 2, ch);
    return h;
  }

  bool put(const AVFrame* f) {
    if (f->format != AV_PIX_FMT_YUV420P || !fit(f->width, f->height)) return false;
    int c = znt_yv12_chroma_stride(stride), ch = (f->height + 1) / 2, cw = (f->width + 1) / 2;
    uint8_t* v = data + static_cast<ptrdiff_t>(stride) * f->height;
    uint8_t* u = v + static_cast<ptrdiff_t>(c) * ch;
    av_image_copy_plane(data, stride, f->data[0], f->linesize[0], f->width, f->height);
    av_image_copy_plane(v, c, f->data[2], f->linesize[2], cw, ch);
    av_image_copy_plane(u, c, f->data[1], f->linesize[1], cw, ch);
    return true;
  }
};

// An open input with its first video stream's decoder.
struct input {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  int64_t start_us = 0;  // added to seek targets, taken from picture times
  ~input() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
  }

  bool open(const char* path, bool count, std::chrono::steady_clock::time_point* opened = nullptr) {
    fmt = avformat_alloc_context();
    if (!fmt) return false;
    fmt->max_analyze_duration = 5000000;
    if (count) {
      counter = read_counter{nullptr, fmt->io_open, 0, 0};
      fmt->io_open = counted_open;
    }
    if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0) return false;
    const char* name = fmt->iformat->name;
    bool matroska = strncmp(name, "matroska", 8) == 0;
    if (matroska || strstr(name, "mp4")) {
      fmt->probesize = 2097152;
      fmt->max_analyze_duration = 500000;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0) return false;
    if (opened) *opened = std::chrono::steady_clock::now();
    if (!matroska && fmt->start_time != kNoPts) start_us = fmt->start_time;
    for (unsigned i = 0; i < fmt->nb_streams; i++)
      if (stream < 0 && fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) stream = static_cast<int>(i);
    if (stream < 0) return false;
    for (unsigned i = 0; i < fmt->nb_streams; i++)
      fmt->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream* st = fmt->streams[stream];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec || !(ctx = avcodec_alloc_context3(codec))) return false;
    if (avcodec_parameters_to_context(ctx, st->codecpar) < 0) return false;
    znt_video_configure(ctx);
    ctx->pkt_timebase = st->time_base;
    if (avcodec_open2(ctx, codec, nullptr) < 0) return false;
    pkt = av_packet_alloc();
    frame = av_frame_alloc();
    return pkt && frame;
  }

  int64_t picture_us() const {
    int64_t t = frame->best_effort_timestamp;
    if (t == kNoPts) return kNoPts;
    return av_rescale_q(t, fmt->streams[stream]->time_base, AVRational{1, 1000000}) - start_us;
  }

  int64_t packet_us() const {
    int64_t t = pkt->pts != kNoPts ? pkt->pts : pkt->dts;
    if (t == kNoPts) return kNoPts;
    return av_rescale_q(t, fmt->streams[stream]->time_base, AVRational{1, 1000000}) - start_us;
  }

  enum result { kPicture, kAgain, kFailed };

  // The first picture at or after `at_us` (any picture for kNoPts) into
  // `frame`. With `key_first`, packets before the first key packet are
  // skipped, and the answer is kAgain when that key packet comes after
  // `at_us` or none comes at all: the seek landed too late.
  result picture(int64_t at_us, bool key_first) {
    bool key = !key_first, drained = false;
    auto take = [&]() {
      while (avcodec_receive_frame(ctx, frame) == 0) {
        int64_t t = picture_us();
        if (at_us == kNoPts || t == kNoPts || t >= at_us) return true;
        av_frame_unref(frame);
      }
      return false;
    };
    for (;;) {
      if (take()) return kPicture;
      if (drained) return kFailed;
      int r = av_read_frame(fmt, pkt);
      if (r == AVERROR_EOF) {
        if (!key) return kAgain;
        avcodec_send_packet(ctx, nullptr);
        drained = true;
        continue;
      }
      if (r < 0) return kFailed;
      if (pkt->stream_index != stream || (!key && !(pkt->flags & AV_PKT_FLAG_KEY))) {
        av_packet_unref(pkt);
        continue;
      }
      if (!key) {
        key = true;
        int64_t t = packet_us();
        if (t != kNoPts && t > at_us) {
          av_packet_unref(pkt);
          return kAgain;
        }
      }
      for (;;) {
        int s = avcodec_send_packet(ctx, pkt);
        if (s != AVERROR(EAGAIN)) break;
        if (take()) {
          av_packet_unref(pkt);
          return kPicture;
        }
      }
      av_packet_unref(pkt);
    }
  }

  // Seeks to the first picture at or after `t_us`: backward to t_us, and
  // when that lands past the key frame before it (an MPEG-TS timestamp seek
  // can), again from a second earlier, then twice as far each time.
  bool seek(int64_t t_us) {
    for (int64_t back = 0;; back = back ? 2 * back : 1000000) {
      int64_t from = t_us - back > 0 ? t_us - back : 0;
      if (av_seek_frame(fmt, -1, from + start_us, AVSEEK_FLAG_BACKWARD) < 0) return false;
      avcodec_flush_buffers(ctx);
      result r = picture(t_us, true);
      if (r != kAgain) return r == kPicture;
      if (from == 0) return false;
    }
  }
};

bool first_pass(const char* path) {
  // Stage ends: open (to the end of avformat_find_stream_info), decoder
  // (stream chosen, decoder open), picture (decoded), drawn (copied).
  using clock = std::chrono::steady_clock;
  clock::time_point at[4];
  double c0 = process_cpu_seconds();
  auto t0 = clock::now();
  input in;
  yv12_buffer window;
  bool ok = in.open(path, false, &at[0]);
  at[1] = clock::now();
  ok = ok && in.picture(kNoPts, false) == input::kPicture;
  at[2] = clock::now();
  ok = ok && window.put(in.frame);
  at[3] = clock::now();
  double cpu = process_cpu_seconds() - c0;
  if (!ok) return false;
  auto ms = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  printf("%.9f %.9f %lld %.9f %.9f %.9f %.9f\n", ms(t0, at[3]), cpu, static_cast<long long>(in.picture_us()),
         ms(t0, at[0]), ms(at[0], at[1]), ms(at[1], at[2]), ms(at[2], at[3]));
  return true;
}

bool count_pass(const char* path) {
  input in;
  if (!in.open(path, true)) return false;
  long long open_reads = counter.reads, open_bytes = counter.bytes;
  yv12_buffer window;
  if (in.picture(kNoPts, false) != input::kPicture || !window.put(in.frame)) return false;
  printf("%lld %lld %lld %lld %016llx\n", open_reads, open_bytes, counter.reads, counter.bytes,
         static_cast<unsigned long long>(window.hash()));
  return true;
}

// One seek on the file kept open from the request before (opened afresh,
// untimed, when the file changes), so that the benchmark can alternate the
// sides seek by seek.
bool seek_once(const std::string& path, int64_t target) {
  static std::unique_ptr<input> in;
  static std::string opened;
  static yv12_buffer window;
  if (!in || opened != path) {
    in = std::make_unique<input>();
    opened = path;
    if (!in->open(path.c_str(), false)) {
      in.reset();
      return false;
    }
  }
  double c0 = process_cpu_seconds();
  auto t0 = std::chrono::steady_clock::now();
  bool ok = in->seek(target) && window.put(in->frame);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = process_cpu_seconds() - c0;
  if (!ok) return false;
  printf("%.9f %.9f %lld\n", seconds, cpu, static_cast<long long>(in->picture_us()));
  av_frame_unref(in->frame);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  if (argc != 2 || strcmp(argv[1], "--serve") != 0) {
    fprintf(stderr, "usage: native_view --serve\n");
    return 2;
  }
  char line[4096];
  while (fgets(line, sizeof line, stdin)) {
    std::vector<std::string> words;
    for (char* w = strtok(line, " \n"); w; w = strtok(nullptr, " \n")) words.emplace_back(w);
    bool ok = false;
    if (words.size() == 2 && words[0] == "first") {
      ok = first_pass(words[1].c_str());
    } else if (words.size() == 2 && words[0] == "count") {
      ok = count_pass(words[1].c_str());
    } else if (words.size() == 3 && words[0] == "seek") {
      ok = seek_once(words[1], strtoll(words[2].c_str(), nullptr, 10));
    }
    if (!ok) printf("error\n");
    fflush(stdout);
  }
  return 0;
}
