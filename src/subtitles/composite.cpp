// Compositing the subtitle picture for a time into a bitmap.
#include <string.h>

#include <algorithm>
#include <type_traits>

extern "C" {
#include <libavutil/mem.h>
}

#include "blend.h"
#include "entries.h"
#include "ink.h"
#include "rules.h"
#include "system_fonts.h"

namespace {

void clear(uint8_t* pixels, const znt_canvas* c) {
  memset(pixels, 0, static_cast<size_t>(c->height) * static_cast<size_t>(c->stride));
}

// SSA and ASS tracks are laid out in the video rectangle when there is one.
bool placed(const znt_subtitles* s) { return s->ass_codec && s->video_width >= 1 && s->video_height >= 1; }

void layout(znt_subtitles* s, int32_t w, int32_t h) {
  ass_set_frame_size(s->renderer, w, h);
  if (placed(s)) {
    // ass_set_use_margins stays off: libass keeps every subtitle inside the
    // video rectangle the margins leave.
    ass_set_margins(s->renderer, s->video_y, h - s->video_y - s->video_height, s->video_x,
                    w - s->video_x - s->video_width);
    ass_set_storage_size(s->renderer, s->source_width >= 1 ? s->source_width : s->video_width,
                         s->source_height >= 1 ? s->source_height : s->video_height);
  } else {
    ass_set_margins(s->renderer, 0, 0, 0, 0);
    ass_set_storage_size(s->renderer, w, h);
  }
  s->frame_width = w;
  s->frame_height = h;
  s->relayout = 0;
}

void release_events(znt_subtitles* s, int32_t n) {
  for (int32_t i = 0; i < n; i++) s->track->events[s->held[i].index].Duration = s->held[i].duration;
}

template <typename T>
bool noted(const T* set, int32_t n, std::type_identity_t<T> v) {
  return std::find(set, set + n, v) != set + n;
}

// Notes the faces libass may open to draw `e`: one for its style when no
// event drawn since the fonts were set up had that style, and one for each
// tag that selects a font when the event has not been drawn. False when
// that passes what may be held open.
bool note_fonts(znt_subtitles* s, const ASS_Event* e, int32_t font_tags) {
  // A caption track's events differ in their text only: FFmpeg's caption
  // decoder selects no font but the track's own, upright or italic, so the
  // tags of all its events open the same faces, counted once.
  const int64_t key = s->caption.channel ? INT64_MIN : e->ReadOrder;
  const bool new_style = !noted(s->font_styles, s->font_style_count, e->Style);
  const bool new_event = font_tags > 0 && !noted(s->font_events, s->font_event_count, key);
  const int32_t opened = (new_style ? 1 : 0) + (new_event ? font_tags : 0);
  const int32_t faces = opened * znt_system_fonts_face_weight(s);
  // With no face open, one event may take up to twice the allowance when it
  // fits in it without the weight of the fallback fonts: with the font
  // folder on, an event of a few weights and slants would otherwise never
  // be drawn.
  const int32_t room =
      s->font_faces == 0 && opened <= ZNT_FONT_FACES ? 2 * ZNT_FONT_FACES : ZNT_FONT_FACES - s->font_faces;
  if ((new_style && s->font_style_count == ZNT_FONT_STYLES) || (new_event && s->font_event_count == ZNT_FONT_EVENTS) ||
      faces > room)
    return false;
  if (new_style) s->font_styles[s->font_style_count++] = e->Style;
  if (new_event) s->font_events[s->font_event_count++] = key;
  s->font_faces += faces;
  return true;
}

// libass sizes its bitmaps by what an event says, without limit: a glyph of
// \fs60000 takes gigabytes. The events at `now_ms` whose bitmaps together
// would pass the allowance of a bitmap of w x h are left out of this
// composite: their duration is 0 until release_events. So is libass's font
// cache, which keeps a face for every family, weight and slant an event
// names: when the events drawn would pass what it may hold, the fonts are
// set up again (libass closes them all) and the events counted anew; those
// that pass it even then are left out too. Returns how many are left out,
// or -1 when there was no room to note one (then nothing may be rendered).
int32_t hold_heavy_events(znt_subtitles* s, int64_t now_ms, int32_t w, int32_t h) {
  ASS_Track* t = s->track;
  const bool p = placed(s);
  const int32_t cw = p ? s->video_width : w, ch = p ? s->video_height : h;
  const int32_t sw = !p ? w : s->source_width >= 1 ? s->source_width : s->video_width;
  const int32_t sh = !p ? h : s->source_height >= 1 ? s->source_height : s->video_height;
  const znt_ink_scale k = znt_ink_scale_of(t, cw, ch, sw, sh, s->font_scale);
  // libass leaves the font scale off explicit events (znt_event_explicit).
  const znt_ink_scale k_explicit = znt_ink_scale_of(t, cw, ch, sw, sh, 1.0);
  const double budget = znt_ink_budget(w, h);
  double used = 0;
  int32_t n = 0;
  bool fonts_reset = false;
  for (int i = 0; i < t->n_events; i++) {
    ASS_Event* e = &t->events[i];
    if (e->Start > now_ms || e->Duration <= 0 ||
        static_cast<uint64_t>(now_ms) - static_cast<uint64_t>(e->Start) >= static_cast<uint64_t>(e->Duration))
      continue;
    int32_t font_tags = 0;
    const double ink = znt_event_ink(t, e, znt_event_explicit(e) ? k_explicit : k, &font_tags);
    if (used + ink <= budget) {
      if (note_fonts(s, e, font_tags)) {
        used += ink;
        continue;
      }
      if (!fonts_reset && s->font_faces > 0) {
        // Once a composite, and only when a face is open: start again with
        // none open.
        release_events(s, n);
        n = 0;
        used = 0;
        fonts_reset = true;
        znt_subtitles_reset_fonts(s);
        i = -1;
        continue;
      }
    }
    if (n == s->held_capacity) {
      const int32_t capacity = std::max(16, std::min(t->n_events, INT32_MAX / 2) * 2);
      void* grown = av_realloc_array(s->held, static_cast<size_t>(capacity), sizeof(znt_held_event));
      if (!grown) {
        release_events(s, n);
        return -1;
      }
      s->held = static_cast<znt_held_event*>(grown);
      s->held_capacity = capacity;
    }
    s->held[n++] = znt_held_event{i, e->Duration};
    e->Duration = 0;
  }
  return n;
}

int composite_text(znt_subtitles* s, int64_t now_ms, const znt_canvas* c, int32_t box[4]) {
  if (c->width != s->frame_width || c->height != s->frame_height || s->relayout) layout(s, c->width, c->height);
  const int32_t held = hold_heavy_events(s, now_ms, c->width, c->height);
  int change = 0;
  ASS_Image* images = held < 0 ? nullptr : ass_render_frame(s->renderer, s->track, now_ms, &change);
  if (held < 0) change = 1;
  release_events(s, held);
  // libass reports every frame of a track without events as changed. Such a
  // track shows nothing, and each way of emptying one (flush, reset) has set
  // `changed` already: its report carries no news.
  if (s->track->n_events == 0) change = 0;
  if (!change && !s->changed) return 0;
  s->changed = 0;
  if (!images) return 2;
  uint8_t* pixels = c->lock_pixels(c->host);
  if (pixels) {
    znt_draw_images(pixels, c->width, c->height, c->stride, images, box);
    c->unlock_pixels(c->host);
  }
  return 1;
}

int composite_bitmap(znt_subtitles* s, int64_t now_ms, const znt_canvas* c, int32_t box[4]) {
  znt_bitmap_entry* current = znt_entries_current(s->entries, now_ms);
  int result = 0;
  if (s->changed || current != s->shown_entry) {
    result = current ? 1 : 2;
    uint8_t* pixels = current ? c->lock_pixels(c->host) : nullptr;
    if (pixels) {
      const znt_mapping m =
          znt_bitmap_mapping(c->width, c->height, s->track_width, s->track_height, s->video_x, s->video_y,
                             s->video_width, s->video_height, s->source_width, s->source_height);
      // The bitmap is cleared, then every rectangle copied over it. The first
      // one drawn writes its whole span itself, zeros included, so only the
      // rest is cleared: a full-screen picture is not written twice.
      bool cleared = false;
      for (int32_t i = 0; i < current->rect_count; i++) {
        const znt_bitmap_rect& r = current->rects[i];
        const znt_placement p = znt_place_rect(m, r.x, r.y, r.w, r.h, s->font_scale, c->width, c->height);
        if (p.x0 >= p.x1 || p.y0 >= p.y1) continue;
        znt_box_add(box, p.x0, p.y0, p.x1, p.y1);
        if (!cleared) znt_clear_around(pixels, c->height, c->stride, p);
        znt_draw_rect(pixels, c->stride, r, p, !cleared);
        cleared = true;
      }
      if (!cleared) clear(pixels, c);
      c->unlock_pixels(c->host);
    }
    s->changed = 0;
    s->shown_entry = current;
  }
  znt_entries_prune(&s->entries, current, now_ms);
  return result;
}

}  // namespace

int znt_subtitles_composite(znt_subtitles* s, int64_t now_ms, const znt_canvas* c, int32_t box[4]) {
  box[0] = box[1] = box[2] = box[3] = 0;
  // A bitmap without pixels shows nothing and consumes nothing: the picture
  // is drawn for the next bitmap that has some.
  if (c->width < 1 || c->height < 1) return 0;
  pthread_mutex_lock(&s->lock);
  int result;
  if (s->bitmap_track && s->decoder) {
    result = composite_bitmap(s, now_ms, c, box);
  } else if (s->track) {
    result = composite_text(s, now_ms, c, box);
  } else {
    result = s->changed ? 2 : 0;
    s->changed = 0;
  }
  pthread_mutex_unlock(&s->lock);
  return result;
}
