// Demuxer lifecycle and the FFmpeg I/O context over the host's source object.
#include "demuxer.h"

#include <android/log.h>
#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

// Matroska and MP4/QuickTime index their streams in the header, so a short
// analysis is enough; everything else keeps FFmpeg's defaults.
#define ZNT_ANALYZE_DURATION 5000000
#define ZNT_SHORT_PROBESIZE 2097152
#define ZNT_SHORT_ANALYZE_DURATION 500000

znt_demuxer* znt_demuxer_create(JNIEnv* env, jobject source) {
  znt_install_ffmpeg_log();
  znt_demuxer* d = static_cast<znt_demuxer*>(av_mallocz(sizeof(znt_demuxer)));
  if (!d) return nullptr;
  d->transfer = static_cast<uint8_t*>(av_malloc(ZNT_TRANSFER_SIZE));
  d->packet = av_packet_alloc();
  d->draining_stream = -1;
  // Without a reference to the source (a null source, or the VM refusing the
  // reference) every later read would call through null: fail here instead.
  d->source = source ? env->NewGlobalRef(source) : nullptr;
  if (d->source) {
    jclass cls = env->GetObjectClass(d->source);
    d->read_method = env->GetMethodID(cls, "read", "(Ljava/nio/ByteBuffer;I)I");
    // A missing method leaves NoSuchMethodError pending for the host; no
    // further JNI call may be made over it.
    if (d->read_method) d->seek_method = env->GetMethodID(cls, "seek", "(JI)J");
    env->DeleteLocalRef(cls);
  }
  if (d->transfer && d->seek_method) {
    jobject buffer = env->NewDirectByteBuffer(d->transfer, ZNT_TRANSFER_SIZE);
    if (buffer) {
      d->transfer_ref = env->NewGlobalRef(buffer);
      env->DeleteLocalRef(buffer);
    }
  }
  d->abort.store(0);
  if (d->packet && d->read_method && d->seek_method && d->transfer_ref) return d;
  znt_demuxer_release(env, d);
  return nullptr;
}

void znt_demuxer_fail(znt_demuxer* d, const char* word, int code) {
  char reason[64];
  memset(reason, 0, sizeof(reason));
  av_strerror(code, reason, sizeof(reason));
  snprintf(d->error, sizeof(d->error), "%s: %s", word, reason);
  __android_log_print(ANDROID_LOG_WARN, ZNT_TAG, "%s", d->error);
}

int znt_demuxer_open(JNIEnv* env, znt_demuxer* d, const char* name) {
  // A second open would orphan the first I/O and format contexts.
  if (d->io || d->fmt) return AVERROR(EINVAL);
  d->env = env;
  uint8_t* io_buffer = static_cast<uint8_t*>(av_malloc(ZNT_TRANSFER_SIZE));
  if (io_buffer) {
    d->io = avio_alloc_context(io_buffer, ZNT_TRANSFER_SIZE, 0, d, znt_demuxer_io_read, nullptr, znt_demuxer_io_seek);
    if (!d->io) av_free(io_buffer);
  }
  d->fmt = avformat_alloc_context();
  if (!d->io || !d->fmt) return AVERROR(ENOMEM);

  d->fmt->max_analyze_duration = ZNT_ANALYZE_DURATION;
  d->fmt->pb = d->io;
  d->fmt->interrupt_callback.callback = znt_demuxer_interrupt;
  d->fmt->interrupt_callback.opaque = d;
  d->fmt->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_DISCARD_CORRUPT;

  // On failure avformat_open_input frees the context and nulls the field;
  // the custom I/O context stays ours.
  int r = avformat_open_input(&d->fmt, name, nullptr, nullptr);
  if (r < 0) {
    znt_demuxer_fail(d, "open", r);
    return r;
  }
  const char* format_name = d->fmt->iformat->name;
  d->matroska = strncmp(format_name, "matroska", 8) == 0;
  if (d->matroska || strstr(format_name, "mp4")) {
    d->fmt->probesize = ZNT_SHORT_PROBESIZE;
    d->fmt->max_analyze_duration = ZNT_SHORT_ANALYZE_DURATION;
  }
  r = avformat_find_stream_info(d->fmt, nullptr);
  if (r < 0) {
    znt_demuxer_fail(d, "streams", r);
    return r;
  }
  znt_demuxer_grow_slots(d);
  return 0;
}

void znt_demuxer_abort(znt_demuxer* d) { d->abort.store(1); }

int znt_demuxer_io_read(void* opaque, uint8_t* buf, int size) {
  znt_demuxer* d = static_cast<znt_demuxer*>(opaque);
  if (d->abort.load()) return AVERROR_EXIT;
  int n = size >= ZNT_TRANSFER_SIZE ? ZNT_TRANSFER_SIZE : size;
  JNIEnv* env = d->env;
  jint r = env->CallIntMethod(d->source, d->read_method, d->transfer_ref, n);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return d->abort.load() ? AVERROR_EXIT : AVERROR(EIO);
  }
  if (r == -1) return AVERROR_EOF;
  // A count beyond what was asked for would overrun FFmpeg's buffer (and
  // possibly the transfer buffer): the source broke its contract.
  if (r < -1 || r > n) return AVERROR(EIO);
  // FFmpeg takes no bytes for "none yet" and asks again: a source that
  // answers 0 for ever would have it spin (a Matroska resync asks byte by
  // byte, millions of times). A long run of empty answers is the end of the
  // input; a source that answers with data meanwhile is read as before.
  if (r == 0) {
    if (d->empty_reads < ZNT_EMPTY_READS) d->empty_reads++;
    return d->empty_reads < ZNT_EMPTY_READS ? 0 : AVERROR_EOF;
  }
  d->empty_reads = 0;
  memcpy(buf, d->transfer, static_cast<size_t>(r));
  return r;
}

int64_t znt_demuxer_io_seek(void* opaque, int64_t offset, int whence) {
  znt_demuxer* d = static_cast<znt_demuxer*>(opaque);
  if (d->abort.load()) return AVERROR_EXIT;
  JNIEnv* env = d->env;
  jlong r = env->CallLongMethod(d->source, d->seek_method, static_cast<jlong>(offset),
                                static_cast<jint>(whence & ~AVSEEK_FORCE));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return AVERROR(EIO);
  }
  return r < 0 ? AVERROR(EIO) : r;
}

int znt_demuxer_interrupt(void* opaque) { return static_cast<znt_demuxer*>(opaque)->abort.load() ? 1 : 0; }

void znt_demuxer_release(JNIEnv* env, znt_demuxer* d) {
  if (!d) return;
  d->env = env;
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
  if (d->transfer_ref) env->DeleteGlobalRef(d->transfer_ref);
  if (d->source) env->DeleteGlobalRef(d->source);
  av_free(d->transfer);
  av_free(d);
}

AVCodecParameters* znt_stream_params(znt_demuxer* d, int32_t index) {
  if (!d || index < 0 || index >= d->slot_count) return nullptr;
  if (d->slots[index].bsf) return d->slots[index].bsf->par_out;
  return d->fmt->streams[index]->codecpar;
}

AVFormatContext* znt_demuxer_format(znt_demuxer* d) { return d ? d->fmt : nullptr; }

int64_t znt_demuxer_start_time(const znt_demuxer* d) {
  if (d->matroska || d->fmt->start_time == AV_NOPTS_VALUE) return 0;
  return d->fmt->start_time;
}
