// Demuxer fuzz target. The input's first 16 bytes steer the source and the
// calls; the rest are the file. The core's demuxer runs over the C source
// (no JVM: the Java adapter's own mapping is tested in the JVM tests):
//   0      largest read the source returns (short reads)
//   1-2    read call from which the source returns a failure (0: never)
//   3      that failure: end of input, I/O error, 0 or another error
//   4-5    read call from which the source reports one byte more than it
//          copied (0: never)
//   6      bit 0 size unknown, 1 seeks fail, 2 seeks fail from the third on,
//          3 abort before seeking, 4 the size is reported wrong, 5 every
//          read takes the packet's trims, 6 abort before the open
//   7      first packet buffer size: 16 << (value % 12)
//   8      streams 0 to 7 dropped (bit set) or kept
//   9-14   three seek targets, signed, in units of 10 ms; the largest and
//          smallest values stand for the largest and smallest times
//   15     stream index of the first seek, minus one
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" {
#include <libavutil/bprint.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "demux/demuxer.h"
#include "formats/trims.h"
#include "fuzz_input.h"
#include "fuzz_steer.h"
#include "test_source.h"

namespace {

const int kFailures[] = {AVERROR_EOF, AVERROR(EIO), 0, AVERROR(EINVAL)};

// Reads up to `limit` packets into a buffer of exactly its size (so the
// sanitizer sees any write past it): a packet too large for it makes it grow
// to the size the engine asks for. Ends at the end of input or an error.
// With `trims`, each read takes the packet's trims too, which must hold what
// a packet can carry.
void read_packets(znt_demuxer* d, std::vector<uint8_t>& buf, int limit, bool trims) {
  int64_t info[5];
  for (int packets = 0; packets < limit;) {
    znt_packet_trims t = {-1, -1, -1};
    int r = znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info, trims ? &t : nullptr);
    if (r > static_cast<int>(buf.size())) abort();  // more than the buffer holds
    if (trims && r > 0 &&
        (t.discard < 0 || t.discard > 1 || t.skip_start < 0 || t.skip_start > UINT32_MAX || t.skip_end < 0 ||
         t.skip_end > UINT32_MAX))
      abort();
    if (r > 0) {
      packets++;
    } else if (r < -1) {
      if (-r <= static_cast<int>(buf.size())) abort();  // "too large" for a packet that fits
      buf = std::vector<uint8_t>(static_cast<size_t>(-r));
    } else {
      return;
    }
  }
}

void describe(znt_demuxer* d) {
  AVBPrint text;
  av_bprint_init(&text, 0, AV_BPRINT_SIZE_UNLIMITED);
  znt_demuxer_describe(d, &text);
  av_bprint_finalize(&text, nullptr);
}

// The paths a run may be steered onto (fuzz_steer.h).
const fuzz_path kPaths[] = {
    {"trims",
     [](uint8_t* d, size_t size, size_t max) {
       size = fuzz_grow(d, size, max, 16);
       if (size >= 7) d[6] = static_cast<uint8_t>((d[6] | 32) & ~64);
       return size;
     }},
};

}  // namespace

#ifdef ZNT_LIBFUZZER
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max, unsigned) {
  return fuzz_steered_mutate(fuzz_steered_path(kPaths), data, size, max);
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // When the host cannot tell the input's size, FFmpeg's demuxers allocate
  // what a header claims (an MP4 atom of 1.4 GB, filled with zeros): cap one
  // block, so that such a claim fails as it would on a device short of
  // memory instead of taking the run's time and memory.
  av_max_alloc(64 << 20);
  fuzz_steered_path(kPaths);  // an unknown path ends the run before it starts
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  fuzz_input in{data, size};
  uint8_t chunk = in.u8();
  int fail_from = in.u16();
  int failure = kFailures[in.u8() % 4];
  int over_from = in.u16();
  uint8_t flags = in.u8();
  size_t first_size = size_t{16} << (in.u8() % 12);
  uint8_t dropped = in.u8();
  int64_t seeks[3];
  for (int64_t& s : seeks) s = in.seek_time();
  int seek_stream = static_cast<int>(in.u8() % 4) - 1;

  test_source source(std::vector<uint8_t>(in.data, in.data + in.size));
  source.max_chunk = fuzz_max_chunk(chunk);
  source.fail_from_call = fail_from;
  source.fail_result = failure;
  source.size_unknown = flags & 1;
  if (flags & 2) source.seek_fail_from_call = 1;
  if (flags & 4) source.seek_fail_from_call = 3;
  if (flags & 16) source.reported_size = static_cast<int64_t>(in.size) * (chunk & 1 ? 3 : 1) / 2;
  if (over_from)
    source.on_read = [&source, over_from](int call) {
      if (call == over_from) source.over_report = 1;
    };

  const znt_source io = source.interface();
  znt_demuxer* d = znt_demuxer_create(&io);
  if (!d) abort();
  if (flags & 64) znt_demuxer_abort(d);
  int opened = znt_demuxer_open(d, "input");
  if (opened < 0 && !znt_demuxer_error(d)[0] && opened != AVERROR(ENOMEM)) abort();  // a failure without its text
  if (opened == 0) {
    describe(d);
    for (int i = 0; i < 8; i++) {
      if (dropped & (1 << i)) znt_demuxer_select(d, i, false);
      znt_stream_params(d, i);
    }
    std::vector<uint8_t> buf(first_size);
    read_packets(d, buf, 4000, flags & 32);
    if (flags & 8) znt_demuxer_abort(d);
    for (int i = 0; i < 3; i++) {
      znt_demuxer_seek(d, seeks[i], i == 0 ? seek_stream : -1);
      read_packets(d, buf, 64, flags & 32);
    }
    describe(d);
  }
  znt_demuxer_free(d);
  fuzz_forget_log();
  return 0;
}
