// Decoded bitmap subtitles: conversion to premultiplied RGBA, and the
// time-sorted entry list.
#include <stdint.h>

extern "C" {
#include <libavutil/mem.h>
}

#include "entries.h"
#include "rules.h"

void znt_entry_free(znt_bitmap_entry* e) {
  if (!e) return;
  for (int32_t i = 0; i < e->rect_count; i++) av_free(e->rects[i].pixels);
  av_free(e->rects);
  av_free(e);
}

void znt_entries_free(znt_bitmap_entry** head) {
  while (*head) {
    znt_bitmap_entry* e = *head;
    *head = e->next;
    znt_entry_free(e);
  }
}

void znt_entries_insert(znt_bitmap_entry** head, znt_bitmap_entry* e) {
  znt_bitmap_entry** link = head;
  // Every earlier entry (and one with the same start, fed before) ends at
  // the new one's start at the latest.
  for (; *link && (*link)->start_ms <= e->start_ms; link = &(*link)->next)
    if (e->start_ms < (*link)->end_ms) (*link)->end_ms = e->start_ms;
  e->next = *link;
  *link = e;
  if (e->next && e->next->start_ms < e->end_ms) e->end_ms = e->next->start_ms;
}

znt_bitmap_entry* znt_entries_current(znt_bitmap_entry* head, int64_t now_ms) {
  znt_bitmap_entry* last = nullptr;
  for (znt_bitmap_entry* e = head; e && e->start_ms <= now_ms; e = e->next) last = e;
  return last && now_ms < last->end_ms && last->rect_count != 0 ? last : nullptr;
}

void znt_entries_prune(znt_bitmap_entry** head, const znt_bitmap_entry* current, int64_t now_ms) {
  if (now_ms < INT64_MIN + 120000) return;  // nothing ended two minutes before that
  const int64_t limit = now_ms - 120000;
  while (*head && *head != current && (*head)->next && (*head)->end_ms < limit) {
    znt_bitmap_entry* e = *head;
    *head = e->next;
    znt_entry_free(e);
  }
}

namespace {

// Converts one decoder rectangle; false when it is not a usable bitmap or
// its pixels cannot be allocated.
bool convert_rect(const AVSubtitleRect* in, znt_bitmap_rect* out) {
  if (!in || in->type != SUBTITLE_BITMAP || in->w < 1 || in->h < 1 || !in->data[1]) return false;
  // Rows are read `w` bytes from `linesize` apart: a shorter line (or no
  // index plane) would read outside the decoder's picture.
  if (!in->data[0] || in->linesize[0] < in->w) return false;
  const uint64_t count = static_cast<uint64_t>(in->w) * static_cast<uint64_t>(in->h);
  if (count > SIZE_MAX / 4) return false;
  out->pixels = static_cast<uint32_t*>(av_malloc_array(static_cast<size_t>(count), 4));
  if (!out->pixels) return false;
  out->x = in->x;
  out->y = in->y;
  out->w = in->w;
  out->h = in->h;
  // FFmpeg's bitmap subtitle decoders give a palette of 256 words
  // (AVPALETTE_SIZE); only the first nb_colors are read when it says so.
  uint32_t table[256];
  znt_palette_table(reinterpret_cast<const uint32_t*>(in->data[1]), in->nb_colors, table);
  uint32_t* dst = out->pixels;
  for (int r = 0; r < in->h; r++) {
    const uint8_t* src = in->data[0] + static_cast<int64_t>(r) * in->linesize[0];
    for (int c = 0; c < in->w; c++) *dst++ = table[src[c]];
  }
  return true;
}

}  // namespace

znt_bitmap_entry* znt_entry_from(const AVSubtitle* sub, int64_t start_ms, int64_t end_ms) {
  znt_bitmap_entry* e = static_cast<znt_bitmap_entry*>(av_mallocz(sizeof(znt_bitmap_entry)));
  if (!e) return nullptr;
  e->start_ms = start_ms;
  e->end_ms = end_ms;
  const unsigned n = sub->num_rects;
  e->rects = static_cast<znt_bitmap_rect*>(av_calloc(n > 0 ? n : 1, sizeof(znt_bitmap_rect)));
  if (n == 0 || !e->rects) return e;
  for (unsigned i = 0; i < n; i++)
    if (convert_rect(sub->rects[i], &e->rects[e->rect_count])) e->rect_count++;
  return e;
}
