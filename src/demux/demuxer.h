// The demuxer: one media container whose bytes come from a znt_source.
// Calls on one record must not overlap, except znt_demuxer_abort, which any
// thread may call at any time.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/bprint.h>
}

#include "bridge/bridge.h"
#include "source.h"

// Size of the buffer FFmpeg's I/O context reads into; a single read never
// asks the source for more.
#define ZNT_IO_BUFFER_SIZE 131072
// Source reads in a row that return no byte, after which the input counts
// as ended (see znt_demuxer_io_read in demuxer_internal.h).
#define ZNT_EMPTY_READS 1024

// The record; its fields are the subsystem's own (demuxer_internal.h).
struct znt_demuxer;

struct znt_packet_trims;

// Creation, open, close: the demuxer's lifecycle. Create copies `source`
// (both callbacks set, else null); the source must outlive the record, and
// the record releases it when the source says so (source.h).
znt_demuxer* znt_demuxer_create(const znt_source* source);
int znt_demuxer_open(znt_demuxer* d, const char* name);
void znt_demuxer_abort(znt_demuxer* d);
// Frees the record and everything it holds (a half-built one too), then
// releases the source when it has a release callback; null is ignored.
void znt_demuxer_free(znt_demuxer* d);

// What the host may ask of a record: whether open succeeded, the last error
// text ("" when none).
bool znt_demuxer_is_open(const znt_demuxer* d);
const char* znt_demuxer_error(const znt_demuxer* d);

// Records the failure of operation `word` with FFmpeg code `code` as the last
// error text and logs it.
void znt_demuxer_fail(znt_demuxer* d, const char* word, int code);

// Name of the bitstream filter that a stream with these parameters gets, or
// null when its packets pass unfiltered.
const char* znt_bsf_name_for(const AVCodecParameters* par);

// Packets of an open demuxer. Result of read: size, 0 at end, -1 on error,
// -size when the packet does not fit `capacity` (it is then kept for the
// next call). `trims`, when given, receives what the file says to cut of a
// delivered packet.
int znt_demuxer_read(znt_demuxer* d, uint8_t* dest, int64_t capacity, int64_t info[5],
                     znt_packet_trims* trims = nullptr);
void znt_demuxer_select(znt_demuxer* d, int index, bool selected);
int znt_demuxer_seek(znt_demuxer* d, int64_t time_us, int stream_index);
// Appends the JSON description of an open demuxer to `out` (initialised by
// the caller): 0, or AVERROR(ENOMEM) when it could not hold it all.
int znt_demuxer_describe(const znt_demuxer* d, AVBPrint* out);

// Codec parameters of stream i as the packets from read carry them: the
// bitstream filter's output where the stream has one.
ZNT_EXPORT AVCodecParameters* znt_stream_params(znt_demuxer* d, int32_t index);
ZNT_EXPORT AVFormatContext* znt_demuxer_format(znt_demuxer* d);
// The frame rate of stream i as the description gives it (FFmpeg's guess
// from the container and the stream analysis); 0/1 when there is none.
AVRational znt_stream_fps(znt_demuxer* d, int32_t index);
