// Packet reading: stream slots with their bitstream filters, selection and
// the read loop that hands one packet per call to the host.
#include <android/log.h>
#include <string.h>

extern "C" {
#include <libavutil/mem.h>
}

#include "demuxer_internal.h"
#include "formats/trims.h"

// Which filter, if any, turns the stream's packets into what a decoder fed
// from the host expects: start-code H.264/HEVC, unpacked MPEG-4 B-frames.
const char* znt_bsf_name_for(const AVCodecParameters* par) {
  const uint8_t* x = par->extradata;
  int n = par->extradata_size;
  switch (par->codec_id) {
    case AV_CODEC_ID_MPEG4:
      return "mpeg4_unpack_bframes";
    case AV_CODEC_ID_H264:
      // avcC starts with its version byte, 1; Annex B starts with 0.
      return n >= 1 && x && x[0] == 1 ? "h264_mp4toannexb" : nullptr;
    case AV_CODEC_ID_HEVC:
      return n >= 4 && x && !(x[0] == 0 && x[1] == 0 && x[2] <= 1) ? "hevc_mp4toannexb" : nullptr;
    default:
      return nullptr;
  }
}

namespace {

AVBSFContext* make_filter(const AVStream* st, int index) {
  const char* name = znt_bsf_name_for(st->codecpar);
  if (!name) return nullptr;
  const AVBitStreamFilter* f = av_bsf_get_by_name(name);
  AVBSFContext* bsf = nullptr;
  if (!f || av_bsf_alloc(f, &bsf) < 0) return nullptr;
  avcodec_parameters_copy(bsf->par_in, st->codecpar);
  bsf->time_base_in = st->time_base;
  if (av_bsf_init(bsf) < 0) {
    __android_log_print(ANDROID_LOG_WARN, ZNT_TAG, "stream %d: %s refused", index, name);
    av_bsf_free(&bsf);
  }
  return bsf;
}

// A packet time in microseconds with the start time removed. A time too
// large for microseconds comes back from av_rescale_q as INT64_MIN, the
// no-value marker itself, and a difference that would overflow has no value
// either: both reach the host as no time.
int64_t host_time(int64_t t, AVRational tb, int64_t start) {
  if (t == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  const int64_t us = av_rescale_q(t, tb, AVRational{1, 1000000});
  int64_t out;
  if (us == AV_NOPTS_VALUE || __builtin_sub_overflow(us, start, &out)) return AV_NOPTS_VALUE;
  return out;
}

// FFmpeg's generic index takes every key packet of an Ogg stream as a seek
// point at the position of the page the packet starts in. A page holds
// several packets, and reading from its position yields the first of them:
// a seek that chose a later packet of a page timed the page's first packets
// as that one and those after it (FFmpeg 9.0.2: once an Ogg FLAC file had
// been read to its end, and its index filled, a seek gave the first packets
// after it times up to a page late, until the next page's granule position
// put them right). Only the first packet of a page stays a seek point: the
// entries of the others are marked as no key frame, which FFmpeg's key-frame
// search passes over. The entry exists (FFmpeg has just added it), so this
// allocates nothing.
void keep_page_starts(znt_demuxer* d, const AVPacket* pkt) {
  znt_stream_slot& slot = d->slots[pkt->stream_index];
  if (pkt->pos >= 0 && pkt->pos == slot.page_pos && (pkt->flags & AV_PKT_FLAG_KEY) && pkt->dts != AV_NOPTS_VALUE)
    av_add_index_entry(d->fmt->streams[pkt->stream_index], pkt->pos, pkt->dts, 0, 0, 0);
  slot.page_pos = pkt->pos;
}

}  // namespace

void znt_demuxer_grow_slots(znt_demuxer* d) {
  int32_t count = static_cast<int32_t>(d->fmt->nb_streams);
  if (count <= d->slot_count) return;
  void* grown = av_realloc_array(d->slots, static_cast<size_t>(count), sizeof(znt_stream_slot));
  if (!grown) return;
  d->slots = static_cast<znt_stream_slot*>(grown);
  int32_t old = d->slot_count;
  for (int32_t i = old; i < count; i++) {
    // Streams found by the open are all selected; later ones wait for nSelect.
    d->slots[i].selected = old == 0;
    d->slots[i].bsf = make_filter(d->fmt->streams[i], i);
    d->slots[i].page_pos = -1;
  }
  d->slot_count = count;
}

void znt_demuxer_select(znt_demuxer* d, int index, bool selected) {
  if (index < 0 || index >= d->slot_count) return;
  d->slots[index].selected = selected;
  d->fmt->streams[index]->discard = selected ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

int znt_demuxer_read(znt_demuxer* d, uint8_t* dest, int64_t capacity, int64_t info[5], znt_packet_trims* trims) {
  AVPacket* pkt = d->packet;
  if (!d->packet_pending) {
    for (;;) {
      int32_t s = d->draining_stream;
      // A filter is emptied before anything more is read from the container.
      if (s >= 0 && s < d->slot_count && d->slots[s].bsf && av_bsf_receive_packet(d->slots[s].bsf, pkt) == 0) {
        if (pkt->size <= 0) av_packet_unref(pkt);
        if (!pkt->data) continue;
        break;
      }
      d->draining_stream = -1;
      int r = av_read_frame(d->fmt, pkt);
      if (r == AVERROR(EAGAIN)) continue;
      // Output still held by a filter at the end of the input is not drained.
      if (r == AVERROR_EOF) return 0;
      if (r < 0) {
        znt_demuxer_fail(d, "read", r);
        return -1;
      }
      znt_demuxer_grow_slots(d);
      s = pkt->stream_index;
      if (d->ogg && s < d->slot_count) keep_page_starts(d, pkt);
      // Packets read while the streams were probed were kept before corrupt
      // ones were discarded: they are dropped here.
      if (s >= d->slot_count || !d->slots[s].selected || (pkt->flags & AV_PKT_FLAG_CORRUPT)) {
        av_packet_unref(pkt);
        continue;
      }
      if (d->slots[s].bsf) {
        // On success the filter takes the packet's data and leaves pkt empty.
        if (av_bsf_send_packet(d->slots[s].bsf, pkt) < 0) av_packet_unref(pkt);
        d->draining_stream = s;
        continue;
      }
      if (pkt->size <= 0) av_packet_unref(pkt);
      if (!pkt->data) continue;
      break;
    }
  }
  if (pkt->size > capacity) {
    d->packet_pending = 1;
    return -pkt->size;
  }
  d->packet_pending = 0;
  memcpy(dest, pkt->data, static_cast<size_t>(pkt->size));
  const AVRational tb = d->fmt->streams[pkt->stream_index]->time_base;
  const AVRational us = {1, 1000000};
  const int64_t start = znt_demuxer_start_time(d);
  info[0] = pkt->stream_index;
  info[1] = host_time(pkt->pts, tb, start);
  info[2] = host_time(pkt->dts, tb, start);
  info[3] = av_rescale_q(pkt->duration, tb, us);
  info[4] = (pkt->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
  if (trims) znt_packet_trims_of(pkt, trims);
  int size = pkt->size;
  av_packet_unref(pkt);
  return size;
}
