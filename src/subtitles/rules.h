// The subtitle subsystem's pure rules: time arithmetic, palette conversion,
// the blend, the bitmap mapping, and the entry list. Small functions of their
// inputs, so they are tested by tables.
#pragma once

#include <stdint.h>

#include "subtitles.h"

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

// Blends `n` coverage bytes of one colour (0xRRGGBB, `opacity` 0..255) over
// `n` RGBA pixels. The plain rule and its vectorised twins give the same
// bytes: 8 lanes of portable vectors, 16 lanes of AVX2 (x86 CPUs that have
// it), NEON (ARM). znt_blend_span runs the one znt_blend_span_pick chose
// for this CPU when the library was loaded.
typedef void (*znt_blend_span_fn)(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
void znt_blend_span_c(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
void znt_blend_span_8(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
#if defined(__x86_64__) || defined(__i386__)
void znt_blend_span_avx2(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
#endif
#if defined(__ARM_NEON)
void znt_blend_span_neon(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
#endif
znt_blend_span_fn znt_blend_span_pick();
void znt_blend_span(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
// Blends one libass image into `pixels` (width x height, rows `stride` bytes
// apart), clipped, and adds its visible rectangle to `box`.
void znt_blend_image(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const ASS_Image* image,
                     int32_t box[4]);
// Clears the whole bitmap and blends every image of the list in order, with
// the bytes of a memset followed by znt_blend_image of each; adds the union
// of their visible rectangles to `box`.
void znt_draw_images(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const ASS_Image* images,
                     int32_t box[4]);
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

// The entry list.
void znt_entry_free(znt_bitmap_entry* e);
void znt_entries_free(znt_bitmap_entry** head);
void znt_entries_insert(znt_bitmap_entry** head, znt_bitmap_entry* e);
// The entry to show at `now_ms`, or null.
znt_bitmap_entry* znt_entries_current(znt_bitmap_entry* head, int64_t now_ms);
// Frees, from the head, entries that ended more than two minutes before
// `now_ms`, never `current` nor the last one.
void znt_entries_prune(znt_bitmap_entry** head, const znt_bitmap_entry* current, int64_t now_ms);
// A new entry holding the subtitle's bitmap rectangles, converted; null when
// the entry itself cannot be allocated.
znt_bitmap_entry* znt_entry_from(const AVSubtitle* sub, int64_t start_ms, int64_t end_ms);

// The bound on what a composite asks libass to rasterise (ink.cpp): an upper
// bound of the area, in bitmap pixels, of the bitmaps libass makes for an
// event, and what a composite into a bitmap may ask for in all.
struct znt_ink_scale {
  double glyph_x, glyph_y;    // pixels per script pixel of font size, before \fscx, \fscy
  double border_x, border_y;  // pixels per script pixel of \bord
  double blur_x, blur_y;      // pixels per script pixel of \blur
  double screen;              // pixels per script pixel of a position
  double depth;               // libass's camera distance, in pixels
  double extent;              // the script's whole canvas, width plus height, in pixels
};
// The scale for a layout: libass's own rules for the script's PlayRes and
// LayoutRes, the content rectangle, the storage size and the font scale.
znt_ink_scale znt_ink_scale_of(const ASS_Track* t, int32_t content_width, int32_t content_height, int32_t storage_width,
                               int32_t storage_height, double font_scale);
// Whether libass lays the event out as "explicit": positioned, moved,
// clipped, drawn or scrolled. With its default selective overrides, libass
// does not apply the font scale to such an event.
bool znt_event_explicit(const ASS_Event* e);
// Also counts into `font_tags` the override tags in the event's text that
// may select a font (\fn, \b, \i, \r, wherever they stand): for each
// family, weight and slant it has not met, libass opens a font face of its
// own (hundreds of kilobytes) and keeps it until the fonts are set up again.
double znt_event_ink(const ASS_Track* t, const ASS_Event* e, const znt_ink_scale& k, int32_t* font_tags);
// Area libass may rasterise per pixel of the bitmap, and the bitmap size
// below which the allowance stays that of a small one.
constexpr double kInkPerPixel = 8;
constexpr double kInkFloorPixels = 640.0 * 360.0;
double znt_ink_budget(int32_t width, int32_t height);
