// The demuxer: one media container whose bytes come from a znt_source.
// Calls on one record must not overlap, except znt_demuxer_abort, which any
// thread may call at any time.
#pragma once

#include <stdint.h>

#include <atomic>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/bprint.h>
}

#include "bridge/bridge.h"
#include "source.h"

// Size of the buffer FFmpeg's I/O context reads into; a single read never
// asks the source for more.
#define ZNT_IO_BUFFER_SIZE 131072
#define ZNT_ERROR_SIZE 160
// Source reads in a row that return no byte, after which the input counts
// as ended (see znt_demuxer_io_read).
#define ZNT_EMPTY_READS 1024

struct znt_stream_slot {
  AVBSFContext* bsf;  // null when the stream's packets pass unfiltered
  uint8_t selected;
};

struct znt_demuxer {
  znt_source source;
  AVIOContext* io;
  AVFormatContext* fmt;
  znt_stream_slot* slots;
  int32_t slot_count;
  AVPacket* packet;
  uint8_t packet_pending;
  int32_t draining_stream;
  uint8_t matroska;
  std::atomic<uint8_t> abort;  // written by znt_demuxer_abort from any thread
  char error[ZNT_ERROR_SIZE];
  int32_t empty_reads;  // source reads in a row that returned no byte, up to ZNT_EMPTY_READS
};

// Creation, open, close: the demuxer's lifecycle. Create copies `source`
// (both callbacks set, else null); the source must outlive the record.
znt_demuxer* znt_demuxer_create(const znt_source* source);
int znt_demuxer_open(znt_demuxer* d, const char* name);
void znt_demuxer_abort(znt_demuxer* d);
// Frees the record and everything it holds (a half-built one too); null is
// ignored. The source is the caller's.
void znt_demuxer_free(znt_demuxer* d);

// What the host may ask of a record: whether open succeeded, the last error
// text ("" when none), the opaque pointer of its source.
bool znt_demuxer_is_open(const znt_demuxer* d);
const char* znt_demuxer_error(const znt_demuxer* d);
void* znt_demuxer_source(const znt_demuxer* d);

// Records the failure of operation `word` with FFmpeg code `code` as the last
// error text and logs it.
void znt_demuxer_fail(znt_demuxer* d, const char* word, int code);

// The FFmpeg I/O and interrupt callbacks over the record's source.
int znt_demuxer_io_read(void* opaque, uint8_t* buf, int size);
int64_t znt_demuxer_io_seek(void* opaque, int64_t offset, int whence);
int znt_demuxer_interrupt(void* opaque);

// Name of the bitstream filter that a stream with these parameters gets, or
// null when its packets pass unfiltered.
const char* znt_bsf_name_for(const AVCodecParameters* par);
// Gives every stream of the format context that has none a slot (and its
// bitstream filter). The first growth selects every stream.
void znt_demuxer_grow_slots(znt_demuxer* d);
// Start time subtracted from packet times and added to seek targets.
int64_t znt_demuxer_start_time(const znt_demuxer* d);

// Packets of an open demuxer. Result of read: size, 0 at end, -1 on error,
// -size when the packet does not fit `capacity` (it is then kept for the
// next call).
int znt_demuxer_read(znt_demuxer* d, uint8_t* dest, int64_t capacity, int64_t info[5]);
void znt_demuxer_select(znt_demuxer* d, int index, bool selected);
int znt_demuxer_seek(znt_demuxer* d, int64_t time_us, int stream_index);
// Appends the JSON description of an open demuxer to `out` (initialised by
// the caller): 0, or AVERROR(ENOMEM) when it could not hold it all.
int znt_demuxer_describe(const znt_demuxer* d, AVBPrint* out);

// Codec parameters of stream i as the packets from read carry them: the
// bitstream filter's output where the stream has one.
ZNT_EXPORT AVCodecParameters* znt_stream_params(znt_demuxer* d, int32_t index);
ZNT_EXPORT AVFormatContext* znt_demuxer_format(znt_demuxer* d);
