// The software video decoder and the presentation of its pictures in an
// Android native window. One record per VideoCodec handle; frame handles are
// plain AVFrames that the host owns until it frees them.
#pragma once

#include <android/native_window.h>
#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

// The window format tried first: planar Y, then Cr, then Cb.
#define ZNT_HAL_PIXEL_FORMAT_YV12 0x32315659

// The record; its fields are the subsystem's own (video_internal.h).
struct znt_video_codec;

// Decoding threads for a machine with `cpus` logical CPUs: one and a half
// per CPU, at least 1 and at most 16.
int znt_video_thread_count(int cpus);
// Pixel aspect ratio x 1000000, rounded to nearest; 1000000 when unknown.
int64_t znt_video_aspect(AVRational sar);
// Send result for the host from avcodec_send_packet's: 1 when output must be
// taken first, 0 accepted or already drained, -1 error.
int znt_video_send_result(int ret);

// The settings the engine's decoder opens with, for a context made for a
// video decoder: frame and slice threading with znt_video_thread_count's
// threads for this machine, damaged pictures shown, FFmpeg's bug
// workarounds detected; pictures beyond the top levels' size refused, and
// H.264 pictures whose stream keeps more of them than the top level's
// picture buffer holds. The packet time base is the caller's. Benchmarks'
// baselines set their decoders up with it, so both sides do the same work.
void znt_video_configure(AVCodecContext* c);
// Opens a decoder for these parameters, with the stream's own frame rate
// (0/1: none) for the presented rate; null on any failure.
znt_video_codec* znt_video_open(const AVCodecParameters* par, AVRational fps = AVRational{0, 1});
// Frees everything the record holds (also a half-built one) and releases
// its window; frame handles handed out stay the host's, and so does the
// origin token (take it with znt_video_detach first). Null is ignored.
void znt_video_free(znt_video_codec* v);
// Sends `size` bytes at `data` with the time in microseconds as pts, or as
// dts when `is_dts`; a size below 1 starts the drain. A `discard` packet is
// decoded (later pictures may refer to it) but its picture is never handed
// out: FFmpeg drops it.
int znt_video_send(znt_video_codec* v, const uint8_t* data, int size, int64_t time_us, bool is_dts,
                   bool discard = false);
// The next decoded picture as a new frame, with time, width, height and
// aspect in `meta`; null when none is ready (meta untouched).
AVFrame* znt_video_receive(znt_video_codec* v, int64_t meta[4]);
void znt_video_hurry(znt_video_codec* v, bool hurry);
void znt_video_flush(znt_video_codec* v);

// Presentation. Row stride of the V and U planes of a YV12 buffer whose Y
// rows are `stride` bytes: half of it, rounded up to 16.
int znt_yv12_chroma_stride(int stride);
// swscale coefficient table (SWS_CS_*) for a frame's colour space and height.
int znt_sws_colorspace(int colorspace, int height);
// Binds the record to `window` (null: a binding without a window, on which
// nothing is drawn), taking over one acquired reference to it, with
// `origin`, the caller's token for where the window came from. Starts with
// YV12 again and sets the geometry on the next picture. The record must be
// unbound (znt_video_detach).
void znt_video_attach(znt_video_codec* v, ANativeWindow* window, void* origin);
// The origin token of the binding, null when unbound.
void* znt_video_origin(const znt_video_codec* v);
// Releases the window and ends the binding; returns its origin token for
// the caller to release. The converter, the geometry and the flags stay.
void* znt_video_detach(znt_video_codec* v);
// Draws `frame` into the bound window: 1 when a locked buffer was drawn into
// and posted, 2 when so and the picture was tone-mapped (only for an SDR
// screen, see tonemap.h), 0 otherwise (no window among them).
int znt_video_render(znt_video_codec* v, const AVFrame* frame);
