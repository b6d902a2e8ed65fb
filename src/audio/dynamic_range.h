// Dynamic range of the decoded sound: as the stream gives it, brought
// together for listening at night, or with no compression at all. AC-3 and
// E-AC-3 carry compression words of their own, which FFmpeg's decoder
// applies or (full range) leaves out; at night, AC-3 plays its heavy words
// and every other codec's sound, E-AC-3's included, goes through
// libavfilter's acompressor between the decoder and the resampler. Off
// unless the host asks for it.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

struct znt_audio_codec;
struct znt_compressor;

#define ZNT_RANGE_DEFAULT 0
#define ZNT_RANGE_NIGHT 1
#define ZNT_RANGE_FULL 2

// The compressor of night mode for codecs without compression words, as
// libavfilter's acompressor options: a film's dialogue (about -30 dBFS)
// stays below the knee and is lifted by the make-up gain; effects above
// -24 dBFS are reduced four to one, all channels by the loudest one's
// gain, so a burst in the surrounds ducks the centre with it. The reasons
// for each number are on the night mode page of docs/.
#define ZNT_NIGHT_COMPRESSOR \
  "threshold=0.0631:ratio=4:attack=10:release=300:makeup=2:knee=2.8284:link=maximum:detection=rms"

// Sets the record's mode (ZNT_RANGE_*), from the next decoded frame on and
// kept across flushes: 0, or -1 for an unknown mode or when the decoder
// refuses its options (the mode then stays as it was).
int znt_audio_dynamic_range(znt_audio_codec* a, int mode);

// Whether frames of the record go through the compressor (night mode on a
// codec whose decoder applies no heavy compression words).
bool znt_audio_compressing(const znt_audio_codec* a);

// Passes one decoded frame through the compressor and converts what comes
// out as znt_audio_convert_frame does; the frame is left empty. A frame of
// another rate, sample format or layout than the running compressor's ends
// it and builds one for the new frames; a compressor that cannot be built
// lets such frames through as they are. False only when the PCM buffer
// could not grow.
bool znt_audio_compress_frame(znt_audio_codec* a, AVFrame* frame, int* written, int32_t format[2], bool* format_set);

// After the decoder was flushed: the decoder's options set again (the
// flush clears them), the compressor reset.
void znt_audio_dynamic_range_flushed(znt_audio_codec* a);

// Drops the running compressor and its envelope (a flush: the sound it
// measured lies before the seek); the next frame builds a new one.
void znt_compressor_reset(znt_compressor* c);
void znt_compressor_free(znt_compressor** c);
// Compressors built so far, for the tests of when it is rebuilt.
int znt_compressor_builds(const znt_compressor* c);
