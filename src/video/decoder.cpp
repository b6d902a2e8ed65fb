// The software video decoder: packets in, frame handles out, decoded on
// FFmpeg's own frame and slice threads.
#include <android/log.h>
#include <string.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include "bridge/bridge.h"
#include "deinterlace.h"
#include "hdr_screen.h"
#include "tonemap.h"
#include "video_internal.h"

#define ZNT_MAX_THREADS 16
// The largest picture the top levels of H.264, HEVC and AV1 allow, in luma
// samples (8192x4352). A stream that declares a larger one is damaged: its
// pictures are refused instead of being allocated (a header claiming
// 256x204800 made FFmpeg's decoder and the window take 600 MB).
#define ZNT_MAX_PICTURE_PIXELS 35651584
// The most macroblocks the decoded picture buffer of H.264's top levels
// holds (6.0 to 6.2): at 8192x4352 five pictures, at 3840x2160 sixteen.
#define ZNT_MAX_DPB_MBS 696320

int znt_video_thread_count(int cpus) {
  int t = 3 * cpus / 2;
  if (t < 2) return 1;
  return t > ZNT_MAX_THREADS ? ZNT_MAX_THREADS : t;
}

int64_t znt_video_aspect(AVRational sar) {
  if (sar.num < 1 || sar.den < 1) return 1000000;
  // av_rescale rounds to nearest, halves away from zero.
  return av_rescale(1000000, sar.num, sar.den);
}

int znt_video_send_result(int ret) {
  if (ret == AVERROR(EAGAIN)) return 1;
  if (ret == AVERROR_EOF) return 0;
  return ret < 0 ? -1 : 0;
}

namespace {

// Refuses an H.264 picture whose stream keeps more reference or reordered
// pictures of its size than the top level's buffer holds: such a stream is
// damaged, and FFmpeg would keep all of them (sixteen of 8192x4352 made a
// 2 KB fuzz input take 1.3 GB). Called on FFmpeg's decoding threads; reads
// only the context it is given.
int refuse_oversized_dpb(AVCodecContext* c, AVFrame* f, int flags) {
  if (c->codec_id == AV_CODEC_ID_H264) {
    const int64_t mbs = int64_t{(f->width + 15) / 16} * ((f->height + 15) / 16);
    const int kept = c->refs > c->has_b_frames ? c->refs : c->has_b_frames;
    if (mbs * kept > ZNT_MAX_DPB_MBS) return AVERROR_INVALIDDATA;
  }
  return avcodec_default_get_buffer2(c, f, flags);
}

}  // namespace

void znt_video_configure(AVCodecContext* c) {
  c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // Damaged pictures are still shown: a glitch beats a frozen picture.
  c->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
  c->workaround_bugs = FF_BUG_AUTODETECT;
  c->thread_count = znt_video_thread_count(av_cpu_count());
  c->max_pixels = ZNT_MAX_PICTURE_PIXELS;
  c->get_buffer2 = refuse_oversized_dpb;
}

znt_video_codec* znt_video_open(const AVCodecParameters* par, AVRational fps) {
  if (!par) return nullptr;
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder) return nullptr;
  znt_video_codec* v = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
  if (!v) return nullptr;
  v->codec = avcodec_alloc_context3(decoder);
  if (v->codec) v->packet = av_packet_alloc();
  if (v->packet) v->receive_frame = av_frame_alloc();
  znt_rate_init(&v->rate, fps);
  if (!v->receive_frame || avcodec_parameters_to_context(v->codec, par) < 0) goto fail;

  znt_video_configure(v->codec);
  // Packet times arrive in microseconds, as the demuxer hands them out.
  v->codec->pkt_timebase = AVRational{1, 1000000};
  if (avcodec_open2(v->codec, decoder, nullptr) < 0) goto fail;

  __android_log_print(ANDROID_LOG_INFO, ZNT_TAG, "software picture: %s, %d threads", decoder->name,
                      v->codec->thread_count);
  return v;

fail:
  znt_video_free(v);
  return nullptr;
}

void znt_video_free(znt_video_codec* v) {
  if (!v) return;
  avcodec_free_context(&v->codec);
  av_packet_free(&v->packet);
  av_frame_free(&v->receive_frame);
  znt_deinterlace_free(&v->deinterlace);
  sws_freeContext(v->sws);
  znt_tonemap_free(&v->tonemap);
  znt_hdr_screen_free(&v->hdr_screen);
  if (v->window) {
    znt_match_rate_detach(v);
    ANativeWindow_release(v->window);
  }
  znt_caption_export_free(&v->captions);
  av_free(v);
}

int znt_video_send(znt_video_codec* v, const uint8_t* data, int size, int64_t time_us, bool is_dts, bool discard) {
  int r;
  if (size < 1) {
    // A null packet starts the drain; once drained FFmpeg answers
    // AVERROR_EOF to every send, which the host sees as 0.
    r = avcodec_send_packet(v->codec, nullptr);
  } else {
    if (av_new_packet(v->packet, size) < 0) return -1;
    memcpy(v->packet->data, data, static_cast<size_t>(size));
    v->packet->pts = is_dts ? AV_NOPTS_VALUE : time_us;
    v->packet->dts = is_dts ? time_us : AV_NOPTS_VALUE;
    // The flag goes with the packet (and with the picture it starts, on
    // whichever decoding thread); av_packet_unref clears it below.
    if (discard) v->packet->flags |= AV_PKT_FLAG_DISCARD;
    r = avcodec_send_packet(v->codec, v->packet);
    // On AVERROR(EAGAIN) the decoder took nothing; the host sends the same
    // bytes again after taking output.
    av_packet_unref(v->packet);
  }
  return znt_video_send_result(r);
}

AVFrame* znt_video_receive(znt_video_codec* v, int64_t meta[4]) {
  if ((v->deinterlace ? znt_deinterlace_next(v->deinterlace, v->codec, v->receive_frame)
                      : avcodec_receive_frame(v->codec, v->receive_frame)) < 0)
    return nullptr;
  // A picture that cannot be handed out stays in the receive frame, which
  // avcodec_receive_frame unreferences first on the next call.
  AVFrame* frame = av_frame_alloc();
  if (!frame) return nullptr;
  // The reference-counted buffers move; no picture data is copied.
  av_frame_move_ref(frame, v->receive_frame);
  meta[0] = frame->best_effort_timestamp;
  meta[1] = frame->width;
  meta[2] = frame->height;
  meta[3] = znt_video_aspect(frame->sample_aspect_ratio);
  znt_rate_picture(&v->rate, frame->best_effort_timestamp, v->deinterlace && znt_deinterlace_fields(v->deinterlace));
  return frame;
}

void znt_video_hurry(znt_video_codec* v, bool hurry) {
  AVDiscard d = hurry ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
  v->codec->skip_loop_filter = d;
  v->codec->skip_frame = d;
  if (v->deinterlace) znt_deinterlace_hurry(v->deinterlace, hurry);
  znt_rate_hurry(&v->rate, hurry);
}

void znt_video_flush(znt_video_codec* v) {
  avcodec_flush_buffers(v->codec);
  if (v->deinterlace) znt_deinterlace_reset(v->deinterlace);
  znt_rate_restart(&v->rate);
  znt_caption_export_flush(&v->captions);
}
