// The audio decoder record and the conversion of one frame into its PCM
// buffer. Tests include it only where they check a field.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "audio_codec.h"
#include "dynamic_range.h"

struct znt_decoder_options;

struct znt_audio_codec {
  AVCodecContext* codec;
  SwrContext* swr;  // null until the first usable frame and after a flush
  AVFrame* frame;
  AVPacket* packet;  // keeps its data buffer between decodes, to be written again
  uint8_t downmix;
  AVSampleFormat out_format;  // AV_SAMPLE_FMT_S16 or AV_SAMPLE_FMT_FLT
  // The frames the resampler was built for; the input layout is empty while
  // no resampler is usable.
  AVChannelLayout in_layout;
  AVChannelLayout out_layout;
  int32_t in_rate;
  AVSampleFormat in_format;
  uint8_t* pcm;  // from av_malloc (its alignment), grown, never shrunk
  unsigned int pcm_size;
  // Bytes of PCM the last decode left in pcm: the most a copy hands out.
  int32_t pcm_length;
  // Set by the open and by a flush, cleared by the next packet with trims:
  // from then on the packets alone say what to cut (see znt_audio_decode).
  uint8_t skip_reset;
  // Dynamic range (dynamic_range.cpp): the host's mode, whether the decoder
  // has options for compression words of its own (set by then), whether
  // frames go through the compressor, and the compressor (made when night
  // mode first needs it).
  uint8_t range;
  uint8_t range_words;
  uint8_t range_compress;
  znt_compressor* compressor;
  // The decoder's private options as it opened with them, put back after
  // each flush (decoder_options.cpp); null for a decoder without any.
  znt_decoder_options* options;
};

// Converts one decoded frame and appends its PCM at a->pcm + *written,
// rebuilding the resampler first when the frame's rate, sample format or
// layout differ from the ones it was built for. Unusable frames are skipped.
// False only when the PCM buffer could not grow: the caller stops there.
bool znt_audio_convert_frame(znt_audio_codec* a, const AVFrame* frame, int* written, int32_t format[2],
                             bool* format_set);
