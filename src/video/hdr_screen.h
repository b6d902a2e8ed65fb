// Presentation for an HDR screen: PQ and HLG pictures converted by swscale
// to 10-bit full-range BT.2020 RGB with their transfer kept, into 10-bit RGB
// window buffers tagged with the picture's dataspace; SDR pictures drawn as
// they always were. Where the window cannot take that, tone-mapped for SDR
// (tonemap.h) until a new window is bound.
#pragma once

#include <android/native_window.h>
#include <stdint.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "tonemap.h"

#define ZNT_DISPLAY_HDR 2  // PQ and HLG pictures shown as HDR, the rest as-is

// nRender's result for a picture drawn for an HDR screen (2 is tone-mapped).
#define ZNT_DRAWN_HDR 3

// Why the presentation went over to tone mapping for the bound window.
enum znt_hdr_fallback : uint8_t {
  ZNT_HDR_ON = 0,             // no fallback: HDR pictures go out as HDR
  ZNT_HDR_NO_DATASPACE_CALL,  // the platform has no dataspace call
  ZNT_HDR_DATASPACE_REFUSED,  // the window refused the picture's dataspace
  ZNT_HDR_GEOMETRY_REFUSED,   // the window refused the 10-bit format at geometry
  ZNT_HDR_LOCK_REFUSED,       // no 10-bit buffer could be locked
  ZNT_HDR_FALLBACKS
};

// State of one decoder instance for an HDR screen, allocated zero-filled at
// kind 2 and freed at another kind or when the decoder closes. Used only by
// render, attach and release, on the presentation thread.
struct znt_hdr_screen {
  // swscale's frame API, told both sides' colours: a plain matrix
  // conversion, since primaries and transfer stay as they are.
  SwsContext* sws;
  // The destination as swscale sees it: the tags set once, the plane set to
  // each locked buffer. It never owns picture memory.
  AVFrame* dst;
  // Tone mapping for the window that cannot take HDR, and the Dolby Vision
  // profile 5 line: kind 1's state, kept across windows (its tables take
  // seconds to set up).
  znt_tonemap* sdr;
  // The platform's dataspace call, looked up once when the kind is set;
  // null when the platform has none.
  ANativeWindow_setBuffersDataSpace_fn set_dataspace;
  int32_t dataspace;  // last set on the bound window; 0 is the window's own
  uint8_t fallback;   // znt_hdr_fallback for the bound window
  uint8_t logged;     // bit per znt_hdr_fallback whose line went out
};

struct znt_video_codec;

// Sets the screen kind of `v`: ZNT_DISPLAY_HDR here, the others through
// znt_video_display; 0 on success, -1 for an unknown kind or when memory
// runs out (the kind stays as it was).
int znt_video_screen(znt_video_codec* v, int kind);
// Frees the state and sets the pointer to null; null is ignored.
void znt_hdr_screen_free(znt_hdr_screen** h);
// A new window is bound: HDR is tried again, its dataspace is its own.
void znt_hdr_screen_attach(znt_hdr_screen* h);
// The bound window is let go, or the kind changes: its dataspace is put
// back to its own default where it was set (the Surface keeps it for
// whoever draws into it next).
void znt_hdr_screen_detach(znt_video_codec* v);
// The window dataspace for showing `f` as HDR (PQ or HLG, not Dolby Vision
// profile 5), 0 for a picture drawn as on any screen.
int32_t znt_hdr_dataspace(const AVFrame* f);
// Draws `f` into the bound window of `v` (whose kind is ZNT_DISPLAY_HDR):
// ZNT_DRAWN_HDR, or what znt_video_render says of a picture drawn otherwise.
int znt_hdr_screen_render(znt_video_codec* v, const AVFrame* f);

// What a host on a SurfaceControl passes on of a picture's HDR metadata,
// into `out` (ZNT_HDR_METADATA_VALUES floats): mastering display primaries
// red, green, blue and white point (x, y each), its maximum and minimum
// luminance (cd/m²), MaxCLL and MaxFALL (cd/m²); the values of a part the
// picture does not carry are 0. Returns the ZNT_HDR_HAS_* bits of what it
// carries.
#define ZNT_HDR_METADATA_VALUES 12
#define ZNT_HDR_HAS_MASTERING 1
#define ZNT_HDR_HAS_LIGHT_LEVEL 2
#define ZNT_HDR_HAS_HDR10PLUS 4
int znt_hdr_metadata(const AVFrame* f, float out[ZNT_HDR_METADATA_VALUES]);
