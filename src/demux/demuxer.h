// The demuxer: one media container whose bytes the host supplies through its
// source object's read and seek methods.
#pragma once

#include <jni.h>
#include <stdint.h>

#include <atomic>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include "bridge/bridge.h"

#define ZNT_TRANSFER_SIZE 131072
#define ZNT_ERROR_SIZE 160
// Host reads in a row that return no byte, after which the input counts as
// ended (see znt_demuxer_io_read).
#define ZNT_EMPTY_READS 1024

struct znt_stream_slot {
  AVBSFContext* bsf;  // null when the stream's packets pass unfiltered
  uint8_t selected;
};

struct znt_demuxer {
  // Environment of the thread running the demuxer call now in progress; only
  // valid during that call. The I/O callbacks reach the host through it.
  JNIEnv* env;
  jobject source;
  jmethodID read_method;
  jmethodID seek_method;
  jobject transfer_ref;  // direct ByteBuffer over transfer, for the host's read
  uint8_t* transfer;
  AVIOContext* io;
  AVFormatContext* fmt;
  znt_stream_slot* slots;
  int32_t slot_count;
  AVPacket* packet;
  uint8_t packet_pending;
  int32_t draining_stream;
  uint8_t matroska;
  std::atomic<uint8_t> abort;  // written by nAbort from any thread
  char error[ZNT_ERROR_SIZE];
  int32_t empty_reads;  // host reads in a row that returned no byte, up to ZNT_EMPTY_READS
};

// Creation, open, close: the demuxer's lifecycle.
znt_demuxer* znt_demuxer_create(JNIEnv* env, jobject source);
int znt_demuxer_open(JNIEnv* env, znt_demuxer* d, const char* name);
void znt_demuxer_abort(znt_demuxer* d);
void znt_demuxer_release(JNIEnv* env, znt_demuxer* d);

// Records the failure of operation `word` with FFmpeg code `code` as the last
// error text and logs it.
void znt_demuxer_fail(znt_demuxer* d, const char* word, int code);

// The FFmpeg I/O and interrupt callbacks over the host's source object.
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

// Packets. Result of read: size, 0 at end, -1 on error, -size when the
// packet does not fit `capacity` (it is then kept for the next call).
int znt_demuxer_read(JNIEnv* env, znt_demuxer* d, uint8_t* dest, int64_t capacity, int64_t info[5]);
void znt_demuxer_select(znt_demuxer* d, int index, bool selected);
int znt_demuxer_seek(JNIEnv* env, znt_demuxer* d, int64_t time_us, int stream_index);

// Codec parameters of stream i as the packets from read carry them: the
// bitstream filter's output where the stream has one.
ZNT_EXPORT AVCodecParameters* znt_stream_params(znt_demuxer* d, int32_t index);
ZNT_EXPORT AVFormatContext* znt_demuxer_format(znt_demuxer* d);
