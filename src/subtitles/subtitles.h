// The subtitle renderer: one libass library and renderer with memory fonts,
// at most one open track with its FFmpeg decoder, the decoded bitmap
// subtitles, and compositing of the picture for a time into a bitmap.
#pragma once

#include <stdint.h>

extern "C" {
#include <ass/ass.h>
#include <libavcodec/avcodec.h>
}

// The record; its fields are the subsystem's own (subtitles_internal.h).
struct znt_subtitles;

// Where a composite draws: a locked bitmap's geometry and its lock. The
// lock is taken only when something is drawn; it answers null on failure.
struct znt_canvas {
  int32_t width, height;
  int32_t stride;  // bytes between rows, at least 4 * width
  uint8_t* (*lock_pixels)(void* host);
  void (*unlock_pixels)(void* host);
  void* host;
};

// Renderer and fonts. Null strings are not fonts: create fails on them.
znt_subtitles* znt_subtitles_create(const char* default_font, const char* default_family);
void znt_subtitles_free(znt_subtitles* s);
void znt_subtitles_add_font(znt_subtitles* s, const char* name, const uint8_t* data, int size);
void znt_subtitles_fonts_ready(znt_subtitles* s, const char* default_font, const char* default_family);
void znt_subtitles_scale(znt_subtitles* s, double scale);
void znt_subtitles_place(znt_subtitles* s, int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_width,
                         int32_t source_height);

// Tracks. `par` is the stream's codec parameters, null when the stream does
// not resolve; the track before is closed either way.
bool znt_subtitles_open_track(znt_subtitles* s, const AVCodecParameters* par, int32_t default_width,
                              int32_t default_height);
void znt_subtitles_close_track(znt_subtitles* s);
void znt_subtitles_flush(znt_subtitles* s);
void znt_subtitles_feed(znt_subtitles* s, const uint8_t* data, int32_t size, int64_t pts_us, int64_t duration_us);

// Compositing. Result 0: nothing changed, 1: drawn (box filled), 2: nothing
// to show. `box` is left, top, right, bottom, zeros unless drawn.
int znt_subtitles_composite(znt_subtitles* s, int64_t now_ms, const znt_canvas* canvas, int32_t box[4]);
