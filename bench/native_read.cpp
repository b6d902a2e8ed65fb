// The native readers of the packet-reading benchmark: every packet of a file
// read without the JVM and copied once into a buffer, as the engine copies
// each packet into the host's buffer.
//
//   native_read [--io=file|--io=core|--io=transfer] FILE [PASSES]
//
// --io=file (the default) is the baseline: a plain av_read_frame loop over
// FFmpeg's own file protocol, as any plain FFmpeg program does, through the
// same bitstream filters the engine puts on its streams. --io=core is the
// engine's own core, its demuxer over a C file source (one pread per
// request): everything the engine does but the host round trip, which is
// what the JVM reader adds. --io=transfer is the core with the host's I/O
// shape but no JVM: each request of at most 131072 bytes preads into one
// transfer buffer that is then copied into FFmpeg's buffer, as the JNI
// source does; it splits the host round trip's cost into the transfer
// buffer's share and the JVM's.
//
// Two untimed warm-up passes, then PASSES timed passes (default 5). Only the
// read loop is timed, by the wall clock and by the reading thread's CPU time;
// opening and closing are not. Prints one line per pass, then the median and
// best rates by wall clock and the median by CPU time.
//
//   native_read --serve FILE
//
// Runs one pass for each word (file, core, transfer) read from stdin and
// answers each with "PACKETS BYTES SECONDS CPU_SECONDS" on stdout; the
// benchmark's JVM side uses it to interleave native and JVM passes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_clock.h"
#include "demux/demuxer.h"
#include "demux/file_source.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace {

enum class io_kind { file, core, transfer };

struct pass_result {
  int64_t packets = 0;
  int64_t bytes = 0;
  double seconds = 0;
  double cpu_seconds = 0;
};

struct out_buffer {
  uint8_t* data = nullptr;
  size_t size = 0;
  ~out_buffer() { av_free(data); }
};

volatile uint8_t sink;

void deliver(const AVPacket* pkt, out_buffer* out, pass_result* r) {
  if (pkt->size <= 0 || !pkt->data) return;
  if (static_cast<size_t>(pkt->size) > out->size) {
    size_t grown = std::max(static_cast<size_t>(pkt->size), out->size * 2);
    av_free(out->data);
    out->data = static_cast<uint8_t*>(av_malloc(grown));
    if (!out->data) {
      fprintf(stderr, "native_read: out of memory\n");
      exit(1);
    }
    out->size = grown;
  }
  memcpy(out->data, pkt->data, static_cast<size_t>(pkt->size));
  sink = out->data[0];
  r->packets++;
  r->bytes += pkt->size;
}

// The file source read the way the JNI source reads the host's: at most one
// transfer buffer per request, then a copy into FFmpeg's buffer.
constexpr int kTransferSize = 131072;

struct transfer_source {
  znt_source file;
  uint8_t* buffer;
};

int transfer_read(void* opaque, uint8_t* buf, int size) {
  transfer_source* t = static_cast<transfer_source*>(opaque);
  int n = size < kTransferSize ? size : kTransferSize;
  int r = t->file.read(t->file.opaque, t->buffer, n);
  if (r > 0) memcpy(buf, t->buffer, static_cast<size_t>(r));
  return r;
}

int64_t transfer_seek(void* opaque, int64_t offset, int whence) {
  transfer_source* t = static_cast<transfer_source*>(opaque);
  return t->file.seek(t->file.opaque, offset, whence);
}

// A pass of the engine's core: its demuxer over the C file source, every
// stream selected as the open leaves them, the packet buffer grown when a
// packet does not fit, as the player's buffer grows.
bool core_pass(const char* path, bool through_transfer, out_buffer* out, pass_result* r) {
  alignas(64) static uint8_t transfer_buffer[kTransferSize];
  znt_file_source* file = znt_file_source_open(path);
  transfer_source t = {file ? znt_file_source_interface(file) : znt_source{}, transfer_buffer};
  const znt_source io = through_transfer ? znt_source{transfer_read, transfer_seek, &t, nullptr} : t.file;
  znt_demuxer* d = file ? znt_demuxer_create(&io) : nullptr;
  if (!d || znt_demuxer_open(d, path) < 0) {
    fprintf(stderr, "native_read: %s: %s\n", path, d ? znt_demuxer_error(d) : "cannot open");
    znt_demuxer_free(d);
    znt_file_source_free(file);
    return false;
  }
  if (!out->data) {
    out->size = 1 << 20;
    out->data = static_cast<uint8_t*>(av_malloc(out->size));
  }
  int64_t info[5];
  auto t0 = std::chrono::steady_clock::now();
  double c0 = thread_cpu_seconds();
  for (;;) {
    int n = znt_demuxer_read(d, out->data, static_cast<int64_t>(out->size), info);
    if (n < -1) {
      av_free(out->data);
      out->size = static_cast<size_t>(-n);
      out->data = static_cast<uint8_t*>(av_malloc(out->size));
      if (!out->data) {
        fprintf(stderr, "native_read: out of memory\n");
        exit(1);
      }
      continue;
    }
    if (n <= 0) break;
    sink = out->data[0];
    r->packets++;
    r->bytes += n;
  }
  r->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r->cpu_seconds = thread_cpu_seconds() - c0;
  znt_demuxer_free(d);
  znt_file_source_free(file);
  return true;
}

bool read_pass(const char* path, io_kind kind, out_buffer* out, pass_result* r) {
  if (kind != io_kind::file) return core_pass(path, kind == io_kind::transfer, out, r);
  AVFormatContext* fmt = nullptr;
  int e = avformat_open_input(&fmt, path, nullptr, nullptr);
  if (e < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
    char text[64] = {0};
    av_strerror(e, text, sizeof text);
    fprintf(stderr, "native_read: %s: %s\n", path, e < 0 ? text : "no stream information");
    avformat_close_input(&fmt);
    return false;
  }
  std::vector<AVBSFContext*> filters(fmt->nb_streams, nullptr);
  for (unsigned i = 0; i < fmt->nb_streams; i++) {
    const char* name = znt_bsf_name_for(fmt->streams[i]->codecpar);
    const AVBitStreamFilter* f = name ? av_bsf_get_by_name(name) : nullptr;
    if (!f || av_bsf_alloc(f, &filters[i]) < 0) continue;
    avcodec_parameters_copy(filters[i]->par_in, fmt->streams[i]->codecpar);
    filters[i]->time_base_in = fmt->streams[i]->time_base;
    if (av_bsf_init(filters[i]) < 0) av_bsf_free(&filters[i]);
  }
  AVPacket* pkt = av_packet_alloc();
  auto t0 = std::chrono::steady_clock::now();
  double c0 = thread_cpu_seconds();
  for (;;) {
    int got = av_read_frame(fmt, pkt);
    if (got == AVERROR(EAGAIN)) continue;
    if (got < 0) break;
    unsigned s = static_cast<unsigned>(pkt->stream_index);
    AVBSFContext* bsf = s < filters.size() ? filters[s] : nullptr;
    if (!bsf) {
      deliver(pkt, out, r);
      av_packet_unref(pkt);
      continue;
    }
    if (av_bsf_send_packet(bsf, pkt) < 0) av_packet_unref(pkt);
    while (av_bsf_receive_packet(bsf, pkt) == 0) {
      deliver(pkt, out, r);
      av_packet_unref(pkt);
    }
  }
  r->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r->cpu_seconds = thread_cpu_seconds() - c0;
  av_packet_free(&pkt);
  for (AVBSFContext*& f : filters) av_bsf_free(&f);
  avformat_close_input(&fmt);
  return true;
}

bool parse_kind(const char* name, io_kind* kind) {
  if (strcmp(name, "file") == 0)
    *kind = io_kind::file;
  else if (strcmp(name, "core") == 0)
    *kind = io_kind::core;
  else if (strcmp(name, "transfer") == 0)
    *kind = io_kind::transfer;
  else
    return false;
  return true;
}

// --serve: one pass per word read from stdin, one result line per pass, so
// that another process can interleave these passes with its own.
int serve(const char* path) {
  out_buffer out;
  char word[16];
  while (scanf("%15s", word) == 1) {
    io_kind kind;
    pass_result r;
    if (!parse_kind(word, &kind) || !read_pass(path, kind, &out, &r)) {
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

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  if (argc == 3 && strcmp(argv[1], "--serve") == 0) return serve(argv[2]);
  io_kind kind = io_kind::file;
  const char* kind_name = "file";
  int arg = 1;
  if (arg < argc && strncmp(argv[arg], "--io=", 5) == 0) {
    kind_name = argv[arg] + 5;
    if (!parse_kind(kind_name, &kind)) argc = 0;
    arg++;
  }
  if (argc - arg < 1 || argc - arg > 2) {
    fprintf(stderr,
            "usage: native_read [--io=file|--io=core|--io=transfer] FILE [PASSES]\n"
            "       native_read --serve FILE\n");
    return 2;
  }
  const char* path = argv[arg];
  int passes = argc - arg == 2 ? atoi(argv[arg + 1]) : 5;
  if (passes < 1) passes = 1;
  out_buffer out;
  std::vector<double> rates, cpu_rates;
  const int warm = 2;
  for (int p = 1 - warm; p <= passes; p++) {
    pass_result r;
    if (!read_pass(path, kind, &out, &r)) return 1;
    if (p < 1) continue;  // warm-up: page cache, allocator, code
    double pps = static_cast<double>(r.packets) / r.seconds;
    rates.push_back(pps);
    cpu_rates.push_back(static_cast<double>(r.packets) / r.cpu_seconds);
    printf("native %s pass %d: %lld packets, %lld bytes, %.4f s, %.4f s cpu, %.0f packets/s\n", kind_name, p,
           static_cast<long long>(r.packets), static_cast<long long>(r.bytes), r.seconds, r.cpu_seconds, pps);
  }
  std::sort(rates.begin(), rates.end());
  std::sort(cpu_rates.begin(), cpu_rates.end());
  printf("median: %.0f packets/s\n", rates[rates.size() / 2]);
  printf("best: %.0f packets/s\n", rates.back());
  printf("cpu median: %.0f packets/s\n", cpu_rates[cpu_rates.size() / 2]);
  return 0;
}
