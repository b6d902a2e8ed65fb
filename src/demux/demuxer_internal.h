// The demuxer record and what the files of this folder share about it:
// the FFmpeg I/O and interrupt callbacks, the stream slots, the start time.
// Tests include it only where they check a field.
#pragma once

#include <stdint.h>

#include <atomic>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include "demuxer.h"

#define ZNT_ERROR_SIZE 160

struct znt_stream_slot {
  AVBSFContext* bsf;  // null when the stream's packets pass unfiltered
  uint8_t selected;
  int64_t page_pos;  // Ogg: the page the stream's last packet started in since the last seek, -1 for none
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
  uint8_t ogg;
  std::atomic<uint8_t> abort;  // written by znt_demuxer_abort from any thread
  char error[ZNT_ERROR_SIZE];
  int32_t empty_reads;  // source reads in a row that returned no byte, up to ZNT_EMPTY_READS
};

// The FFmpeg I/O and interrupt callbacks over the record's source.
int znt_demuxer_io_read(void* opaque, uint8_t* buf, int size);
int64_t znt_demuxer_io_seek(void* opaque, int64_t offset, int whence);
int znt_demuxer_interrupt(void* opaque);

// Gives every stream of the format context that has none a slot (and its
// bitstream filter). The first growth selects every stream.
void znt_demuxer_grow_slots(znt_demuxer* d);
// Start time subtracted from packet times and added to seek targets.
int64_t znt_demuxer_start_time(const znt_demuxer* d);
