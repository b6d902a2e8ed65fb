// The audio decoder: one audio stream of a demuxer decoded and converted to
// interleaved 16-bit or float PCM at the stream's own rate. Calls on one
// record must not overlap; nothing here takes a lock.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

// Mix levels of a downmix: centre and surrounds at 0.7071 (four digits, not
// 1/sqrt(2)), and a matrix normalised so that no output exceeds full scale.
#define ZNT_AUDIO_MIX_LEVEL 0.7071
#define ZNT_AUDIO_MAXVAL 1.0

// The record; its fields are the subsystem's own (audio_internal.h).
struct znt_audio_codec;

// What the engine's decoding shares with the benchmarks' baselines, so both
// sides do the same work. The settings the decoder opens with, for a
// context made for an audio decoder (packet times in microseconds, damaged
// packets decoded as far as they go).
void znt_audio_configure(AVCodecContext* c);
// The mix options of a downmix, set on a resampler before swr_init when it
// makes fewer output than input channels; nothing otherwise.
void znt_audio_mix_options(SwrContext* swr, int in_channels, int out_channels);
// Makes `*pcm` (from av_malloc, `*size` bytes; null and 0 at first) hold at
// least `need` bytes, keeping its first `keep` bytes: grown by a sixteenth
// and 64 bytes more, never shrunk. False when it cannot grow; the buffer
// then stays as it was.
bool znt_audio_reserve(uint8_t** pcm, unsigned int* size, int64_t need, int keep);

struct znt_packet_trims;

// Opens a decoder for a stream with these parameters (null: the stream does
// not resolve); null on any failure.
znt_audio_codec* znt_audio_open(const AVCodecParameters* par, bool downmix, bool float_output);
// Frees everything the record holds; a null record or a half-built one (the
// open's failure path) is fine.
void znt_audio_free(znt_audio_codec* a);

// Decodes one packet of `size` bytes. Returns the PCM bytes now at the start
// of a->pcm (every frame the packet released, back to back), 0 when it
// released none, -1 when the decoder refused it. When a frame reached the
// conversion, format holds its sample rate and the output channel count and
// *format_set is true; otherwise both are left alone.
// With `trims`, the packet carries what the file says to cut of it, and
// FFmpeg's decoder cuts it before the conversion: skipped samples never reach
// the resampler, a discarded packet's frames give no PCM.
int znt_audio_decode(znt_audio_codec* a, const uint8_t* data, int size, int32_t format[2], bool* format_set,
                     const znt_packet_trims* trims = nullptr);

// Forgets the last decode's PCM: a copy hands out nothing until the next
// decode (the host's packet never reached the decoder).
void znt_audio_discard(znt_audio_codec* a);

// Copies up to `count` bytes of the last decode's PCM to dest, which holds
// `capacity` bytes; the count is clamped to both. Returns the bytes copied.
int znt_audio_copy(const znt_audio_codec* a, uint8_t* dest, int64_t capacity, int count);

// Back to the state after opening: decoder flushed, resampler dropped.
void znt_audio_flush(znt_audio_codec* a);

// Whether a stream has parameters (non-null) and FFmpeg a decoder for their
// codec (any kind of stream).
bool znt_audio_known(const AVCodecParameters* par);

// The layout frames in `frame_layout` are converted as: their own, or the
// default layout for their channel count when the order is unspecified.
int znt_audio_input_layout(const AVChannelLayout* frame_layout, AVChannelLayout* out);
// The output layout for an input layout of n channels: stereo for a downmix
// of 3 or more, 3/5/7 raised by one, 9 or more cut to 8, 4/6/8 in their
// default layouts, 1 and 2 as they are.
int znt_audio_output_layout(const AVChannelLayout* in, bool downmix, AVChannelLayout* out);
