// The video decoder record, shared by decoding (decoder.cpp) and
// presentation (present.cpp). Tests include it only where they check a field.
#pragma once

#include <android/native_window.h>
#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "captions_internal.h"
#include "frame_rate.h"
#include "match_rate.h"
#include "video.h"

struct znt_tonemap;
struct znt_hdr_screen;

struct znt_video_codec {
  // Decoding: used only by send, receive, hurry and flush.
  AVCodecContext* codec;
  AVPacket* packet;                     // send buffer, reused for every packet
  AVFrame* receive_frame;               // each picture is moved out of it into a new frame
  struct znt_deinterlace* deinterlace;  // null until the host asks for it
  znt_rate_tracker rate;                // the presented rate, from the pictures handed out
  // Presentation: used only by render and release.
  ANativeWindow* window;  // one acquired reference, or null
  void* origin;           // the caller's token for where the window came from, or null
  SwsContext* sws;        // cached converter, or null
  // What `sws` was made for and last given, as asked: swscale rewrites some
  // of its own fields at initialisation (RGB0 becomes RGBA), so they cannot
  // be compared with a picture's.
  int32_t sws_width;
  int32_t sws_height;
  int32_t sws_src_format;
  int32_t sws_dst_format;
  int32_t sws_src_range;
  const int* sws_table;  // coefficients last set, or null: none yet
  int32_t window_width;  // geometry last given to the window
  int32_t window_height;
  int32_t window_format;
  uint8_t rgbx_fallback;   // YV12 failed on the bound surface
  uint8_t surface_logged;  // the surface line went out; never cleared
  znt_match_rate match;    // frame-rate matching on the bound window
  // Presentation for an SDR screen.
  znt_tonemap* tonemap;  // the screen is SDR: HDR pictures tone-mapped; null: as-is (tonemap.h)
  // Presentation for an HDR screen; null: another kind (hdr_screen.h).
  znt_hdr_screen* hdr_screen;
  // Captions: used only by the caption calls, flush and free.
  znt_caption_export captions;
};

// What presentation's kinds share (present.cpp), on the presentation thread.
// Gives the window this picture's size and `format` unless it has them
// already: the platform's result, 0 when nothing was asked.
int32_t znt_video_geometry(znt_video_codec* v, const AVFrame* f, int32_t format);
// Draws `f` into the bound window as YV12, or RGBX where the window does not
// take YV12, tone-mapped with `t` where it says so (null: as-is); the result
// is znt_video_render's.
int znt_video_draw(znt_video_codec* v, const AVFrame* f, znt_tonemap* t);
// Draws `f` into a locked buffer as znt_video_draw would draw into one of
// its format: 1 or 2 when drawn, 0 when the buffer is neither YV12 nor RGBX
// or cannot hold the picture. After an RGBX buffer, znt_video_draw goes
// straight to RGBX.
int znt_video_draw_buffer(znt_video_codec* v, const AVFrame* f, const ANativeWindow_Buffer& b, znt_tonemap* t);
// Logs the first locked buffer's geometry, once per record.
void znt_video_log_surface(znt_video_codec* v, const ANativeWindow_Buffer& b);
