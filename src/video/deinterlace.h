// Deinterlacing between the decoder and the frame handles: libavfilter's
// bwdif, one picture per frame or one per field, built when the first
// interlaced picture arrives. Off unless the host asks for it.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct znt_video_codec;
struct znt_deinterlace;

#define ZNT_DEINTERLACE_OFF 0
#define ZNT_DEINTERLACE_FRAME 1
#define ZNT_DEINTERLACE_FIELD 2

// Sets the mode of the record's deinterlacing (off, one picture per frame,
// one per field): 0, or -1 for an unknown mode or when the state cannot be
// allocated (the mode stays as it was). A change takes effect with the next
// decoded picture; the pictures the filter holds still come out first.
int znt_video_deinterlace(znt_video_codec* v, int mode);

// The next picture into `out` (unreferenced first): from the filter when it
// has one, else the decoder's next picture, filtered when it is flagged
// interlaced (or a filter is running) and passed as it is otherwise. Once
// the decoder is drained the filter gives its last pictures. Negative when
// no picture is ready, as avcodec_receive_frame.
int znt_deinterlace_next(znt_deinterlace* d, AVCodecContext* codec, AVFrame* out);
// Whether the picture znt_deinterlace_next gave last is a field picture of
// field-rate deinterlacing (one of two pictures a frame).
bool znt_deinterlace_fields(const znt_deinterlace* d);
// Hurry mode: one picture per frame, whatever the mode, until it is off.
void znt_deinterlace_hurry(znt_deinterlace* d, bool hurry);
// Forgets the filter and the pictures it holds (after a flush or a seek).
void znt_deinterlace_reset(znt_deinterlace* d);
void znt_deinterlace_free(znt_deinterlace** d);

// Microseconds of a time `t` in the filter's output time base `tb`; rounds to
// nearest, halves away from zero; AV_NOPTS_VALUE stays.
int64_t znt_deinterlace_time(int64_t t, AVRational tb);
