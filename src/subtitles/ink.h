// The bound on what a composite asks libass to rasterise (ink.cpp).
#pragma once

#include <stdint.h>

extern "C" {
#include <ass/ass.h>
}

// An upper bound of the area, in bitmap pixels, of the bitmaps libass makes for an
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
