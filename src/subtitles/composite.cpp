// Compositing the subtitle picture for a time into a bitmap.
#include <string.h>

#include <algorithm>

#include "rules.h"

namespace {

void clear(uint8_t* pixels, const znt_canvas* c) {
  memset(pixels, 0, static_cast<size_t>(c->height) * static_cast<size_t>(c->stride));
}

void layout(znt_subtitles* s, int32_t w, int32_t h) {
  ass_set_frame_size(s->renderer, w, h);
  if (s->ass_codec && s->video_width >= 1 && s->video_height >= 1) {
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

int composite_text(znt_subtitles* s, int64_t now_ms, const znt_canvas* c, int32_t box[4]) {
  if (c->width != s->frame_width || c->height != s->frame_height || s->relayout) layout(s, c->width, c->height);
  int change = 0;
  ASS_Image* images = ass_render_frame(s->renderer, s->track, now_ms, &change);
  // libass reports every frame of a track without events as changed. Such a
  // track shows nothing, and each way of emptying one (flush, reset) has set
  // `changed` already: its report carries no news.
  if (s->track->n_events == 0) change = 0;
  if (!change && !s->changed) return 0;
  s->changed = 0;
  if (!images) return 2;
  uint8_t* pixels = c->lock_pixels(c->host);
  if (pixels) {
    clear(pixels, c);
    for (const ASS_Image* i = images; i; i = i->next) znt_blend_image(pixels, c->width, c->height, c->stride, i, box);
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
