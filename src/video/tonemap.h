// Tone mapping for an SDR screen: HDR pictures (PQ or HLG, or BT.2020
// primaries) converted to BT.709 SDR by swscale's colour management, straight
// into the window's planes. Off until the host names its screen.
#pragma once

#include <stdint.h>

#include "tonemap_kernel.h"
#include "tonemap_lut.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// What the host says its screen shows.
#define ZNT_DISPLAY_AS_IS 0  // every picture drawn as it always was
#define ZNT_DISPLAY_SDR 1    // HDR and wide-gamut pictures tone-mapped to BT.709

// Tone-mapping state of one decoder instance, allocated zero-filled when the
// host asks for an SDR screen and freed when it goes back to as-is.
struct znt_tonemap {
  // The table of the colour description last drawn (a reference into the
  // process's cache, tonemap_lut.h), or null; `key` is its description.
  AVBufferRef* lut;
  znt_tonemap_key key;
  // A description whose table swscale could not make: not tried again
  // picture after picture (it costs seconds); valid while `failed` is set.
  znt_tonemap_key failed_key;
  uint8_t failed;
  // Rows of one picture width: each pair's chroma sums for three luma rows,
  // and 8-bit samples widened to 16 bits. Grown with the width, never per
  // picture.
  uint16_t* scratch;
  int scratch_width;
  // RGBX buffers: the nodes of `lut` as swscale's last pass reads them
  // (tonemap_rgb.h), made in this record when a picture of a description is
  // first drawn into RGBX, valid while `rgb_made` is set and `rgb_key` is
  // `key` (ZNT_TM_ENTRIES words, allocated once); and two rows of each
  // pixel's fields, grown with the width.
  uint32_t* rgb_nodes;
  znt_tonemap_key rgb_key;
  uint8_t rgb_made;
  uint32_t* rgb_rows;
  int rgb_width;
  // Pictures the table path does not take (HDR10+, other formats, odd
  // sizes, full range):
  // swscale's frame API, which keeps the conversion it set up for the last
  // pair of frames and sets up anew only when their properties change;
  // per-picture HDR10+ metadata only updates it.
  SwsContext* sws;
  // The destination as swscale sees it: the BT.709 tags are set once, the
  // planes point into each locked buffer. It never owns picture memory.
  AVFrame* dst;
  uint8_t dovi_logged;  // the Dolby Vision profile 5 line went out
};

struct znt_video_codec;

// Sets the screen kind of `v` (ZNT_DISPLAY_*): 0 on success, -1 for an
// unknown kind or when memory runs out (the kind stays as it was).
int znt_video_display(znt_video_codec* v, int kind);
// Frees the state and sets the pointer to null; null is ignored.
void znt_tonemap_free(znt_tonemap** t);
// True when `f` is for tone mapping: PQ or HLG transfer, or BT.2020
// primaries. Dolby Vision profile 5 pictures (IPT-C2) are not.
bool znt_tonemap_wanted(const AVFrame* f);
// The sample depth of `f` when its static tone mapping can go through the
// table rather than swscale's whole-picture conversion (planar 4:2:0 of 8 to
// 16 bits, limited or untagged range, a matrix swscale's converter knows, an
// even size); 0 when it cannot.
int znt_tonemap_table_depth(const AVFrame* f);
// Draws `f` tone-mapped into the destination planes (`dst_format`
// AV_PIX_FMT_YUV420P for a YV12 buffer, AV_PIX_FMT_RGB0 for RGBX): 1 when
// drawn; 0 when `t` is null, the picture is not for tone mapping or swscale
// cannot convert it, and the caller draws it as usual.
int znt_tonemap_draw(znt_tonemap* t, const AVFrame* f, int dst_format, uint8_t* const dst[4], const int dst_stride[4]);

// The row's conversion to 16-bit RGB for `depth`-bit samples of the matrix
// `colorspace` (AVColorSpace), as swscale's YUV to RGBA64 pass does it.
void znt_tm_set_matrix(znt_tm_row* r, int colorspace, int depth);
