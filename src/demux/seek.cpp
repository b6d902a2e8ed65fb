// Seeking by time, with fallbacks for containers whose index or timestamps
// do not allow the usual key-frame seek.
#include <android/log.h>
#include <stdint.h>

#include "demuxer_internal.h"

namespace {

// A byte seek to the entry of the stream's index (the default stream for
// -1) at or before `target` (microseconds, start time included); a negative
// result when the index has none.
int seek_by_index(AVFormatContext* fmt, int stream_index, int64_t target) {
  if (stream_index < 0) stream_index = av_find_default_stream_index(fmt);
  if (stream_index < 0 || stream_index >= static_cast<int>(fmt->nb_streams)) return AVERROR(EINVAL);
  AVStream* st = fmt->streams[stream_index];
  const AVIndexEntry* e = avformat_index_get_entry_from_timestamp(
      st, av_rescale_q(target, AVRational{1, 1000000}, st->time_base), AVSEEK_FLAG_BACKWARD);
  if (!e || e->pos < 0) return AVERROR(EINVAL);
  return av_seek_frame(fmt, stream_index, e->pos, AVSEEK_FLAG_BYTE);
}

}  // namespace

int znt_demuxer_seek(znt_demuxer* d, int64_t time_us, int stream_index) {
  // Nothing read before the seek may come out after it.
  d->draining_stream = -1;
  d->packet_pending = 0;
  av_packet_unref(d->packet);
  // An earlier end of input or host error leaves marks that would stop every
  // later read.
  d->io->eof_reached = 0;
  d->io->error = 0;
  for (int32_t i = 0; i < d->slot_count; i++) {
    if (d->slots[i].bsf) av_bsf_flush(d->slots[i].bsf);
    d->slots[i].page_pos = -1;
  }

  // A target beyond the range of microseconds once the start time is added
  // stays at the end of that range.
  int64_t target;
  if (__builtin_add_overflow(time_us, znt_demuxer_start_time(d), &target)) target = time_us > 0 ? INT64_MAX : INT64_MIN;
  AVStream* st = nullptr;
  int r;
  if (stream_index >= static_cast<int>(d->fmt->nb_streams)) {
    // No such stream: refuse rather than index past the stream array.
    r = AVERROR(EINVAL);
  } else {
    if (stream_index >= 0) st = d->fmt->streams[stream_index];
    const int index = st ? stream_index : -1;
    const int64_t ts = st ? av_rescale_q(target, AVRational{1, 1000000}, st->time_base) : target;
    r = av_seek_frame(d->fmt, index, ts, AVSEEK_FLAG_BACKWARD);
    if (r < 0) r = av_seek_frame(d->fmt, index, ts, 0);
    if (r < 0) r = avformat_seek_file(d->fmt, -1, INT64_MIN, target, INT64_MAX, AVSEEK_FLAG_ANY);
    // FFmpeg can refuse a time seek its index could answer (9.0.2: a raw FLAC
    // file read to its end, then sought into, refused every later seek among
    // its last frames), and the byte position proportional to the time lands
    // inside a packet, which the decoder refuses. An index entry at or before
    // the target is the start of a packet: a byte seek there. Not once the
    // demuxer is aborted: a position inside FFmpeg's buffer needs no read,
    // and the seek would succeed.
    if (r < 0 && !d->abort.load()) r = seek_by_index(d->fmt, index, target);
    // Last resort for inputs without usable timestamps: the byte position
    // proportional to the time.
    if (r < 0 && d->fmt->duration >= 1 && avio_size(d->io) >= 1) {
      const int64_t pos = av_rescale(avio_size(d->io), time_us, d->fmt->duration);
      r = av_seek_frame(d->fmt, -1, pos, AVSEEK_FLAG_BYTE);
    }
  }
  __android_log_print(ANDROID_LOG_INFO, ZNT_TAG, "seek %lld ms: %d, index %d entries",
                      static_cast<long long>(time_us / 1000), r, st ? avformat_index_get_entries_count(st) : -1);
  if (r < 0) {
    znt_demuxer_fail(d, "seek", r);
    return -1;
  }
  return 0;
}
