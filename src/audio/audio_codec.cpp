// The audio decoder: FFmpeg's decoder for the stream, then libswresample for
// the sample format and channel layout (never the rate).
#include <limits.h>
#include <string.h>

#include <algorithm>

#include "audio_internal.h"
#include "decoder_options.h"
#include "formats/trims.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

void znt_audio_configure(AVCodecContext* c) {
  // Packets reach us without timestamps; keep whatever a damaged packet
  // still decodes to rather than dropping it.
  c->err_recognition = 0;
  c->pkt_timebase = AVRational{1, 1000000};
  c->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
}

void znt_audio_mix_options(SwrContext* swr, int in_channels, int out_channels) {
  if (out_channels >= in_channels) return;
  av_opt_set_double(swr, "center_mix_level", ZNT_AUDIO_MIX_LEVEL, 0);
  av_opt_set_double(swr, "surround_mix_level", ZNT_AUDIO_MIX_LEVEL, 0);
  av_opt_set_double(swr, "rematrix_maxval", ZNT_AUDIO_MAXVAL, 0);
}

bool znt_audio_reserve(uint8_t** pcm, unsigned int* size, int64_t need, int keep) {
  if (need <= *size) return true;
  // Grown by hand, not with av_fast_realloc: realloc gives no more than the
  // C library's alignment (8 bytes on 32-bit ARM), and libswresample takes
  // its SIMD conversion only for 16-byte aligned buffers. Its NEON and its
  // plain float to 16-bit conversions round halves differently, so the
  // same stream would decode to other samples from run to run.
  if (need > INT_MAX) return false;
  const int64_t grown_size = std::min<int64_t>(need + need / 16 + 64, INT_MAX);
  uint8_t* grown = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(grown_size)));
  if (!grown) return false;
  if (keep > 0) memcpy(grown, *pcm, static_cast<size_t>(keep));
  av_free(*pcm);
  *pcm = grown;
  *size = static_cast<unsigned int>(grown_size);
  return true;
}

znt_audio_codec* znt_audio_open(const AVCodecParameters* par, bool downmix, bool float_output) {
  if (!par) return nullptr;
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder) return nullptr;
  znt_audio_codec* a = static_cast<znt_audio_codec*>(av_mallocz(sizeof(znt_audio_codec)));
  if (!a) return nullptr;
  a->out_format = float_output ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
  a->downmix = downmix ? 1 : 0;
  a->codec = avcodec_alloc_context3(decoder);
  a->frame = av_frame_alloc();
  a->packet = av_packet_alloc();
  if (!a->codec || !a->frame || !a->packet || avcodec_parameters_to_context(a->codec, par) < 0) goto fail;
  znt_audio_configure(a->codec);
  if (avcodec_open2(a->codec, decoder, nullptr) < 0) goto fail;
  if (znt_decoder_options_keep(a->codec, &a->options) < 0) goto fail;
  a->skip_reset = 1;
  return a;
fail:
  znt_audio_free(a);
  return nullptr;
}

void znt_audio_free(znt_audio_codec* a) {
  if (!a) return;
  avcodec_free_context(&a->codec);
  swr_free(&a->swr);
  znt_compressor_free(&a->compressor);
  znt_decoder_options_free(&a->options);
  av_frame_free(&a->frame);
  av_packet_free(&a->packet);
  av_channel_layout_uninit(&a->in_layout);
  av_channel_layout_uninit(&a->out_layout);
  av_freep(&a->pcm);
  av_free(a);
}

int znt_audio_input_layout(const AVChannelLayout* frame_layout, AVChannelLayout* out) {
  // libswresample cannot build a matrix from channel positions it does not
  // know: take the usual positions for that many channels.
  if (frame_layout->order != AV_CHANNEL_ORDER_UNSPEC) return av_channel_layout_copy(out, frame_layout);
  av_channel_layout_default(out, frame_layout->nb_channels);
  return 0;
}

int znt_audio_output_layout(const AVChannelLayout* in, bool downmix, AVChannelLayout* out) {
  int n = in->nb_channels;
  if (downmix && n >= 3) {
    av_channel_layout_default(out, 2);
  } else if (n == 3 || n == 5 || n == 7) {
    av_channel_layout_default(out, n + 1);
  } else if (n >= 9) {
    av_channel_layout_default(out, 8);
  } else if (n == 4 || n == 6 || n == 8) {
    av_channel_layout_default(out, n);
  } else {
    return av_channel_layout_copy(out, in);
  }
  return 0;
}

namespace {

// Builds the resampler for frames like `frame`. On failure the input layout
// stays empty, so the next frame tries again.
int rebuild(znt_audio_codec* a, const AVFrame* frame) {
  swr_free(&a->swr);
  av_channel_layout_uninit(&a->in_layout);
  av_channel_layout_uninit(&a->out_layout);
  AVChannelLayout in{};
  int r = znt_audio_input_layout(&frame->ch_layout, &in);
  if (r >= 0) r = znt_audio_output_layout(&in, a->downmix, &a->out_layout);
  if (r >= 0)
    r = swr_alloc_set_opts2(&a->swr, &a->out_layout, a->out_format, frame->sample_rate, &in,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  if (r < 0) {
    av_channel_layout_uninit(&in);
    return r;
  }
  znt_audio_mix_options(a->swr, in.nb_channels, a->out_layout.nb_channels);
  r = swr_init(a->swr);
  av_channel_layout_uninit(&in);
  if (r < 0) return r;
  // The frame's own layout, unspecified order included, so that the next
  // frame like it compares equal and reuses the resampler.
  r = av_channel_layout_copy(&a->in_layout, &frame->ch_layout);
  if (r < 0) return r;
  a->in_rate = frame->sample_rate;
  a->in_format = static_cast<AVSampleFormat>(frame->format);
  return 0;
}

}  // namespace

bool znt_audio_convert_frame(znt_audio_codec* a, const AVFrame* frame, int* written, int32_t format[2],
                             bool* format_set) {
  if (frame->nb_samples < 1 || frame->sample_rate < 1) return true;
  bool reuse = a->swr && a->in_rate == frame->sample_rate && a->in_format == frame->format &&
               av_channel_layout_compare(&a->in_layout, &frame->ch_layout) == 0;
  if (!reuse && rebuild(a, frame) < 0) return true;

  const int channels = a->out_layout.nb_channels;
  const int bytes = av_get_bytes_per_sample(a->out_format);
  const int bound = swr_get_out_samples(a->swr, frame->nb_samples);
  if (bound < 0) return true;
  const int64_t need = *written + static_cast<int64_t>(bound) * channels * bytes;
  // The old buffer stays in place when it cannot grow.
  if (!znt_audio_reserve(&a->pcm, &a->pcm_size, need, *written)) return false;
  uint8_t* out = a->pcm + *written;
  int converted =
      swr_convert(a->swr, &out, bound, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  format[0] = frame->sample_rate;
  format[1] = channels;
  *format_set = true;
  if (converted > 0) *written += converted * channels * bytes;
  return true;
}

int znt_audio_decode(znt_audio_codec* a, const uint8_t* data, int size, int32_t format[2], bool* format_set,
                     const znt_packet_trims* trims) {
  a->pcm_length = 0;
  AVPacket* p = a->packet;
  const int64_t need = static_cast<int64_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE;
  if (size < 0 || need > INT_MAX) return -1;
  // The packet keeps its memory from call to call. The decoder takes a
  // reference of its own when the packet is sent and drops it once it has
  // decoded the packet's frames, so by the next call ours is normally the only
  // one and the next packet is written into the same memory: no allocation
  // for the common packet. Memory still referenced elsewhere is never written.
  if (!p->buf || !av_buffer_is_writable(p->buf) || p->buf->size < static_cast<size_t>(need)) {
    av_buffer_unref(&p->buf);
    p->data = nullptr;
    p->size = 0;
    // A little more than this packet needs, so that slightly larger ones fit.
    p->buf = av_buffer_alloc(static_cast<size_t>(std::min<int64_t>(need + need / 8, INT_MAX)));
    if (!p->buf) return -1;
  }
  // The packet never carries timestamps, and flags or side data only for the
  // one send that has trims: only its data changes.
  p->data = p->buf->data;
  p->size = size;
  if (size > 0) memcpy(p->data, data, static_cast<size_t>(size));
  memset(p->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  if (trims) {
    znt_packet_trims t = *trims;
    // A start cut of 0 on a packet leaves the decoder's pending cut as it
    // is: the stream's own delay (its codec parameters' initial padding,
    // which the demuxer marks on the first packet anyway) after the open,
    // and what is left of an earlier cut (an edit list's spans many frames)
    // after a flush. After a seek either would eat the sound at the target.
    // A count that is negative as an int, which FFmpeg takes as 0, sets the
    // pending cut to 0 instead.
    if (a->skip_reset && t.skip_start <= 0) t.skip_start = UINT32_MAX;
    a->skip_reset = 0;
    if (znt_packet_trims_mark(p, &t) < 0) return -1;
  }
  int r = avcodec_send_packet(a->codec, p);
  // The decoder took its own reference, marks included.
  if (trims) znt_packet_trims_clear(p);
  // EAGAIN: the decoder still holds frames of earlier packets; this packet
  // is dropped and those frames are taken below.
  if (r < 0 && r != AVERROR(EAGAIN)) return -1;
  int written = 0;
  for (r = avcodec_receive_frame(a->codec, a->frame); r >= 0; r = avcodec_receive_frame(a->codec, a->frame)) {
    bool room = znt_audio_compressing(a) ? znt_audio_compress_frame(a, a->frame, &written, format, format_set)
                                         : znt_audio_convert_frame(a, a->frame, &written, format, format_set);
    av_frame_unref(a->frame);
    if (!room) break;
  }
  a->pcm_length = written;
  return written;
}

void znt_audio_discard(znt_audio_codec* a) { a->pcm_length = 0; }

int znt_audio_copy(const znt_audio_codec* a, uint8_t* dest, int64_t capacity, int count) {
  int64_t n = count;
  if (n > a->pcm_length) n = a->pcm_length;
  if (n > capacity) n = capacity;
  if (n <= 0) return 0;
  memcpy(dest, a->pcm, static_cast<size_t>(n));
  return static_cast<int>(n);
}

void znt_audio_flush(znt_audio_codec* a) {
  avcodec_flush_buffers(a->codec);
  // The options the decoder opened with, where the flush cleared them (the
  // AC-3 family); the host's dynamic range mode is set again after them.
  znt_decoder_options_restore(a->options, a->codec);
  // Samples the resampler still buffers belong before the seek.
  swr_free(&a->swr);
  znt_audio_dynamic_range_flushed(a);
  a->skip_reset = 1;
}

bool znt_audio_known(const AVCodecParameters* par) { return par && avcodec_find_decoder(par->codec_id); }
