// The subtitle subsystem's pure rules (rules.cpp): time arithmetic, palette
// conversion, the bitmap mapping and the word copy. Small functions of their
// inputs, so they are tested by tables.
#pragma once

#include <stdint.h>

#include "subtitles_internal.h"

// Exact floor(x / 255) for 0 <= x <= 255 * 255.
inline uint32_t znt_div255(uint32_t x) { return (x * 0x8081u) >> 23; }

// Start and end in milliseconds of a subtitle decoded from a packet of
// `pts_us` (AV_NOPTS_VALUE counts as 0) and `duration_us` (<= 0: none).
// The end is INT64_MAX when the subtitle is open-ended.
void znt_subtitle_times(int64_t pts_us, int64_t duration_us, uint32_t start_display, uint32_t end_display,
                        int64_t* start_ms, int64_t* end_ms);
// Duration given to libass for a text event: 5000 ms for an open end.
int64_t znt_text_duration(int64_t start_ms, int64_t end_ms);

// 256 premultiplied RGBA words (bytes R, G, B, A) from a palette of
// 0xAARRGGBB words; indexes at or beyond a non-zero `nb_colors` are 0.
void znt_palette_table(const uint32_t* palette, int nb_colors, uint32_t table[256]);

// Grows `box` (left, top, right, bottom; empty while right <= left) to
// cover x0..x1, y0..y1.
void znt_box_add(int32_t box[4], int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Track coordinates to bitmap pixels: x' = ox + x * sx, y' = oy + y * sy.
struct znt_mapping {
  double sx, sy, ox, oy;
};
znt_mapping znt_bitmap_mapping(int32_t width, int32_t height, int32_t track_width, int32_t track_height,
                               int32_t video_x, int32_t video_y, int32_t video_width, int32_t video_height,
                               int32_t source_width, int32_t source_height);
// Where one rectangle lands: its mapped, font-scaled and vertically fitted
// place (left, top, dw, dh), and the pixel span x0..x1, y0..y1 it covers
// inside the bitmap (empty when x0 >= x1 or y0 >= y1).
struct znt_placement {
  double left, top, dw, dh;
  int32_t x0, y0, x1, y1;
};
znt_placement znt_place_rect(const znt_mapping& m, int32_t x, int32_t y, int32_t w, int32_t h, double font_scale,
                             int32_t width, int32_t height);
// Draws a rectangle at its placement: a nearest-neighbour word copy that
// skips transparent words. `opaque` writes every pixel of the placement
// instead, 0 where nothing is copied: the same bytes as clearing that span
// first, for the first rectangle drawn on a bitmap that znt_clear_around
// clears everywhere else.
void znt_draw_rect(uint8_t* pixels, int32_t stride, const znt_bitmap_rect& r, const znt_placement& p, bool opaque);
// Zeroes every byte of a bitmap of `height` rows outside the placement's span.
void znt_clear_around(uint8_t* pixels, int32_t height, int32_t stride, const znt_placement& p);
