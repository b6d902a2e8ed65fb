// The streams the decoder and subtitle fuzz targets (core and JVM) open their
// decoders on:
// the demuxer seed corpus opened once through the engine's own demuxer over
// the C source, the demuxers kept open for the whole run, every packet read
// up front.
#pragma once

#include <stdint.h>

#include <vector>

struct fuzz_packet {
  std::vector<uint8_t> bytes;
  int64_t pts, dts, duration;
};

struct znt_demuxer;

struct fuzz_stream {
  znt_demuxer* demuxer;  // open
  int index;
  int kind;  // AVMediaType
  std::vector<fuzz_packet> packets;
  const char* file;  // the seed's name (as "zz-interlaced.ts"), kept for the run
};

// Every stream of every seed file that opens cleanly; loaded on first use.
const std::vector<fuzz_stream>& fuzz_streams();
