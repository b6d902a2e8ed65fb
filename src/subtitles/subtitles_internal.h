// The subtitle record, the decoded bitmap subtitles, and what the files of
// this folder share about them. Tests include it only where they check a
// field.
#pragma once

#include <pthread.h>
#include <stdint.h>

extern "C" {
#include <ass/ass.h>
#include <libavcodec/avcodec.h>
}

#include "captions_internal.h"
#include "subtitles.h"
#include "teletext_internal.h"

// One decoded bitmap rectangle: premultiplied RGBA words (bytes R, G, B, A
// in memory, the target bitmap's own layout), `w` words a row.
struct znt_bitmap_rect {
  int32_t x, y;  // top-left corner in the track's picture coordinates
  int32_t w, h;  // both at least 1
  uint32_t* pixels;
};

// One decoded bitmap subtitle, a link of the time-sorted entry list.
struct znt_bitmap_entry {
  int64_t start_ms;
  int64_t end_ms;  // exclusive; INT64_MAX while open-ended
  int32_t rect_count;
  znt_bitmap_rect* rects;  // max(1, rectangles decoded) elements, null if that allocation failed
  znt_bitmap_entry* next;
};

// Font faces libass may hold for the events drawn since the fonts were set
// up (a few hundred kilobytes each), and how many styles and tagged events
// are remembered for them; past any of these the fonts are set up again.
#define ZNT_FONT_FACES 64
#define ZNT_FONT_STYLES 16
#define ZNT_FONT_EVENTS 64
// Font files whose bytes the library may be given, each once.
#define ZNT_GIVEN_FONTS 16

struct znt_system_fonts;

// An event a composite leaves out, and its duration while it is out.
struct znt_held_event {
  int32_t index;
  int64_t duration;
};

// Every field is guarded by `lock`, and so is every libass and decoder call
// made for the instance: packets may be fed on one thread while another
// composites. Only create and free run without it.
struct znt_subtitles {
  pthread_mutex_t lock;
  ASS_Library* library;  // owns the memory fonts
  ASS_Renderer* renderer;
  ASS_Track* track;  // open text track; null for none and for bitmap tracks
  AVCodecContext* decoder;
  uint8_t bitmap_track;
  int32_t track_width, track_height;
  znt_bitmap_entry* entries;
  znt_bitmap_entry* shown_entry;  // identity only, never owns
  double font_scale;
  int32_t frame_width, frame_height;
  int32_t video_x, video_y, video_width, video_height;
  int32_t source_width, source_height;
  uint8_t relayout;
  uint8_t changed;
  uint8_t ass_codec;
  int64_t read_order;
  znt_held_event* held;  // room for the events one composite leaves out
  int32_t held_capacity;
  // The default font as last set up, to set the fonts up again with.
  char* default_font;
  char* default_family;
  // What may have made libass open font faces since the fonts were last set
  // up (composite.cpp): the styles of the events drawn, the events drawn
  // that select fonts by tags (by read order), and the faces they all may
  // have opened.
  int32_t font_styles[ZNT_FONT_STYLES];
  int32_t font_style_count;
  int64_t font_events[ZNT_FONT_EVENTS];
  int32_t font_event_count;
  int32_t font_faces;
  // The device's font folder when the host named one (system_fonts.h).
  znt_system_fonts* system_fonts;
  // The font files whose bytes the library was given (the default font's
  // copy, caption fonts): libass keeps each copy as long as the library
  // lives, so a file is given once however often the host goes back to it.
  char* given_fonts[ZNT_GIVEN_FONTS];
  int32_t given_font_count;
  znt_caption_track caption;    // captions.cpp
  znt_teletext_track teletext;  // teletext.cpp
};

// With `lock` held (or from free): drops the track, its decoder and every
// bitmap entry, and asks for a re-layout and a redraw.
void znt_subtitles_reset_track(znt_subtitles* s);
// Sets the fonts up again with the default font last given, which makes
// libass close every face it opened (the lock held).
void znt_subtitles_reset_fonts(znt_subtitles* s);
// Gives the library the bytes of the font file `path` under `name` unless
// they were given before (the lock held): 1 given now, 0 given before, -1
// not given (unreadable, empty, or more than `max_bytes`).
int znt_subtitles_give_font(znt_subtitles* s, const char* path, const char* name, int64_t max_bytes);
// A packet holding a copy of the `size` bytes at `data`, stamped at `pts_us`
// (0 where the time is unknown); null when size is negative, bytes are
// missing or memory runs out.
AVPacket* znt_subtitle_packet(const uint8_t* data, int32_t size, int64_t pts_us);
// Ends every earlier event of a track whose screen is replaced whole (a
// caption, a teletext page) at `start_ms`; drops those that would never
// show (replaced at their own start, or starting later: time went back) and
// those that ended more than 30 s before it, so that such a track does not
// grow with the length of a broadcast (captions.cpp).
void znt_replace_events(ASS_Track* t, int64_t start_ms);
// Intake of one decoded subtitle, with `lock` held.
void znt_text_intake(znt_subtitles* s, const AVSubtitle* sub, int64_t start_ms, int64_t end_ms);
void znt_bitmap_intake(znt_subtitles* s, const AVSubtitle* sub, int64_t start_ms, int64_t end_ms);
