// The software video decoder and the presentation of its pictures on an
// Android Surface. One record per VideoCodec handle; frame handles are plain
// AVFrames that the host owns until it frees them.
#pragma once

#include <android/native_window.h>
#include <jni.h>
#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

// The window format tried first: planar Y, then Cr, then Cb.
#define ZNT_HAL_PIXEL_FORMAT_YV12 0x32315659

struct znt_video_codec {
  // Decoding: used only by send, receive, hurry and flush.
  AVCodecContext* codec;
  AVPacket* packet;        // send buffer, reused for every packet
  AVFrame* receive_frame;  // each picture is moved out of it into a new frame
  // Presentation: used only by render and release.
  ANativeWindow* window;  // one acquired reference, or null
  jobject surface;        // global reference to the bound Surface, or null
  SwsContext* sws;        // cached converter, or null
  int32_t window_width;   // geometry last given to the window
  int32_t window_height;
  int32_t window_format;
  uint8_t rgbx_fallback;   // YV12 failed on the bound surface
  uint8_t surface_logged;  // the surface line went out; never cleared
};

// Decoding threads for a machine with `cpus` logical CPUs: one and a half
// per CPU, at least 1 and at most 16.
int znt_video_thread_count(int cpus);
// Pixel aspect ratio x 1000000, rounded to nearest; 1000000 when unknown.
int64_t znt_video_aspect(AVRational sar);
// Send result for the host from avcodec_send_packet's: 1 when output must be
// taken first, 0 accepted or already drained, -1 error.
int znt_video_send_result(int ret);

// Opens a decoder for these parameters; null on any failure.
znt_video_codec* znt_video_open(const AVCodecParameters* par);
// Releases everything the record holds (also a half-built one); frame
// handles handed out stay the host's. A null record is ignored.
void znt_video_release(JNIEnv* env, znt_video_codec* v);
// Sends `size` bytes at `data` with the time in microseconds as pts, or as
// dts when `is_dts`; a size below 1 starts the drain.
int znt_video_send(znt_video_codec* v, const uint8_t* data, int size, int64_t time_us, bool is_dts);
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
// Draws `frame` onto `surface`, binding the record to it: 1 when a locked
// buffer was drawn into and posted, 0 otherwise.
int znt_video_render(JNIEnv* env, znt_video_codec* v, const AVFrame* frame, jobject surface);
// Gives the bound surface and its window up.
void znt_video_unbind(JNIEnv* env, znt_video_codec* v);
