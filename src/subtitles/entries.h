// The time-sorted list of decoded bitmap subtitles (entries.cpp).
#pragma once

#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "subtitles_internal.h"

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
