// Demuxer lifecycle and the FFmpeg I/O context over the record's source.
#include <android/log.h>
#include <stdio.h>
#include <string.h>

#include "demuxer_internal.h"
#include "describe.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

// Matroska and MP4/QuickTime index their streams in the header, so a short
// analysis is enough; everything else keeps FFmpeg's defaults.
#define ZNT_ANALYZE_DURATION 5000000
#define ZNT_SHORT_PROBESIZE 2097152
#define ZNT_SHORT_ANALYZE_DURATION 500000

znt_demuxer* znt_demuxer_create(const znt_source* source) {
  if (!source || !source->read || !source->seek) return nullptr;
  znt_install_ffmpeg_log();
  znt_demuxer* d = static_cast<znt_demuxer*>(av_mallocz(sizeof(znt_demuxer)));
  if (!d) return nullptr;
  d->source = *source;
  d->draining_stream = -1;
  d->abort.store(0);
  d->packet = av_packet_alloc();
  if (!d->packet) goto fail;
  return d;
fail:
  // A failed create leaves the source to the caller.
  d->source.release = nullptr;
  znt_demuxer_free(d);
  return nullptr;
}

void znt_demuxer_fail(znt_demuxer* d, const char* word, int code) {
  char reason[64];
  memset(reason, 0, sizeof(reason));
  av_strerror(code, reason, sizeof(reason));
  snprintf(d->error, sizeof(d->error), "%s: %s", word, reason);
  __android_log_print(ANDROID_LOG_WARN, ZNT_TAG, "%s", d->error);
}

int znt_demuxer_open(znt_demuxer* d, const char* name) {
  // A second open would orphan the first I/O and format contexts.
  if (d->io || d->fmt) return AVERROR(EINVAL);
  uint8_t* io_buffer = static_cast<uint8_t*>(av_malloc(ZNT_IO_BUFFER_SIZE));
  if (io_buffer) {
    d->io = avio_alloc_context(io_buffer, ZNT_IO_BUFFER_SIZE, 0, d, znt_demuxer_io_read, nullptr, znt_demuxer_io_seek);
    if (!d->io) av_free(io_buffer);
  }
  d->fmt = avformat_alloc_context();
  if (!d->io || !d->fmt) return AVERROR(ENOMEM);

  d->fmt->max_analyze_duration = ZNT_ANALYZE_DURATION;
  d->fmt->pb = d->io;
  d->fmt->interrupt_callback.callback = znt_demuxer_interrupt;
  d->fmt->interrupt_callback.opaque = d;
  // Corrupt packets are discarded only once the streams are known (below):
  // FFmpeg 9.0 aborts the process in avformat_find_stream_info when a
  // transport stream changes a stream's codec and the packets that would
  // carry the change are all discarded as corrupt.
  d->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;

  // On failure avformat_open_input frees the context and nulls the field;
  // the custom I/O context stays ours.
  int r = avformat_open_input(&d->fmt, name, nullptr, nullptr);
  if (r < 0) {
    znt_demuxer_fail(d, "open", r);
    return r;
  }
  const char* format_name = d->fmt->iformat->name;
  d->matroska = strncmp(format_name, "matroska", 8) == 0;
  d->ogg = strcmp(format_name, "ogg") == 0;
  if (d->matroska || strstr(format_name, "mp4")) {
    d->fmt->probesize = ZNT_SHORT_PROBESIZE;
    d->fmt->max_analyze_duration = ZNT_SHORT_ANALYZE_DURATION;
  }
  r = avformat_find_stream_info(d->fmt, nullptr);
  if (r < 0) {
    znt_demuxer_fail(d, "streams", r);
    return r;
  }
  d->fmt->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
  znt_demuxer_grow_slots(d);
  return 0;
}

void znt_demuxer_abort(znt_demuxer* d) { d->abort.store(1); }

int znt_demuxer_io_read(void* opaque, uint8_t* buf, int size) {
  znt_demuxer* d = static_cast<znt_demuxer*>(opaque);
  if (d->abort.load()) return AVERROR_EXIT;
  int r = d->source.read(d->source.opaque, buf, size);
  // A failure while the demuxer is being aborted is the abort's doing (the
  // host may interrupt its own read): report the abort.
  if (r < 0 && r != AVERROR_EOF) return d->abort.load() ? AVERROR_EXIT : r;
  // A count beyond what was asked for would overrun FFmpeg's buffer: the
  // source broke its contract.
  if (r > size) return AVERROR(EIO);
  // FFmpeg takes no bytes for "none yet" and asks again: a source that
  // answers 0 for ever would have it spin (a Matroska resync asks byte by
  // byte, millions of times). A long run of empty answers is the end of the
  // input; a source that answers with data meanwhile is read as before.
  if (r == 0) {
    if (d->empty_reads < ZNT_EMPTY_READS) d->empty_reads++;
    return d->empty_reads < ZNT_EMPTY_READS ? 0 : AVERROR_EOF;
  }
  if (r > 0) d->empty_reads = 0;
  return r;
}

int64_t znt_demuxer_io_seek(void* opaque, int64_t offset, int whence) {
  znt_demuxer* d = static_cast<znt_demuxer*>(opaque);
  if (d->abort.load()) return AVERROR_EXIT;
  // AVSEEK_FORCE only says the seek may be expensive: every source seeks alike.
  return d->source.seek(d->source.opaque, offset, whence & ~AVSEEK_FORCE);
}

int znt_demuxer_interrupt(void* opaque) { return static_cast<znt_demuxer*>(opaque)->abort.load() ? 1 : 0; }

void znt_demuxer_free(znt_demuxer* d) {
  if (!d) return;
  for (int32_t i = 0; i < d->slot_count; i++) av_bsf_free(&d->slots[i].bsf);
  av_freep(&d->slots);
  // AVFMT_FLAG_CUSTOM_IO keeps avformat_close_input off our I/O context.
  if (d->fmt) avformat_close_input(&d->fmt);
  if (d->io) {
    // FFmpeg may have replaced the buffer it was given: free the current one.
    av_freep(&d->io->buffer);
    avio_context_free(&d->io);
  }
  av_packet_free(&d->packet);
  const znt_source source = d->source;
  av_free(d);
  if (source.release) source.release(source.opaque);
}

bool znt_demuxer_is_open(const znt_demuxer* d) { return d->fmt != nullptr; }

const char* znt_demuxer_error(const znt_demuxer* d) { return d->error; }

int znt_demuxer_describe(const znt_demuxer* d, AVBPrint* out) {
  return znt_describe(d->fmt, d->io, d->slot_count, out);
}

AVCodecParameters* znt_stream_params(znt_demuxer* d, int32_t index) {
  if (!d || index < 0 || index >= d->slot_count) return nullptr;
  if (d->slots[index].bsf) return d->slots[index].bsf->par_out;
  return d->fmt->streams[index]->codecpar;
}

AVFormatContext* znt_demuxer_format(znt_demuxer* d) { return d ? d->fmt : nullptr; }

AVRational znt_stream_fps(znt_demuxer* d, int32_t index) {
  if (!d || index < 0 || index >= d->slot_count) return AVRational{0, 1};
  AVRational fps = av_guess_frame_rate(d->fmt, d->fmt->streams[index], nullptr);
  return fps.num >= 1 && fps.den >= 1 ? fps : AVRational{0, 1};
}

int64_t znt_demuxer_start_time(const znt_demuxer* d) {
  if (d->matroska || d->fmt->start_time == AV_NOPTS_VALUE) return 0;
  return d->fmt->start_time;
}
