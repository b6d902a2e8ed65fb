// The renderer record: libass with memory fonts only, and the presentation
// settings the compositor reads.
#include <string.h>

extern "C" {
#include <libavutil/file.h>
#include <libavutil/mem.h>
}

#include "bridge/bridge.h"
#include "subtitles_internal.h"
#include "system_fonts.h"

namespace {

// No font provider unless the host named a font folder (system_fonts.cpp):
// libass must never reach for the system's fonts. The only fonts are the
// default font file, the library's memory fonts and the fonts embedded in
// scripts. Update 1 rebuilds the selection over the fonts added so far.
// libass closes every face it opened; nothing is counted open any more.
void setup_fonts(znt_subtitles* s, const char* default_font, const char* default_family) {
  if (!s->system_fonts || !znt_system_fonts_setup(s, default_font, default_family))
    ass_set_fonts(s->renderer, default_font, default_family, ASS_FONTPROVIDER_NONE, nullptr, 1);
  s->font_style_count = s->font_event_count = s->font_faces = 0;
}

void set_fonts(znt_subtitles* s, const char* default_font, const char* default_family) {
  // Kept for setting the fonts up again (znt_subtitles_reset_fonts); on a
  // failed copy the last ones stay.
  char* font = av_strdup(default_font);
  char* family = av_strdup(default_family);
  if (font && family) {
    av_free(s->default_font);
    av_free(s->default_family);
    s->default_font = font;
    s->default_family = family;
  } else {
    av_free(font);
    av_free(family);
  }
  setup_fonts(s, default_font, default_family);
}

}  // namespace

znt_subtitles* znt_subtitles_create(const char* default_font, const char* default_family) {
  if (!default_font || !default_family) return nullptr;
  znt_subtitles* s = static_cast<znt_subtitles*>(av_mallocz(sizeof(znt_subtitles)));
  if (!s) return nullptr;
  // Default attributes, set without a call that could fail, so that free
  // may always destroy the mutex.
  s->lock = PTHREAD_MUTEX_INITIALIZER;
  s->font_scale = 1.0;
  s->library = ass_library_init();
  if (!s->library) goto fail;
  ass_set_message_cb(s->library, znt_ass_log, nullptr);
  // Fonts in a script's own [Fonts] section are loaded too.
  ass_set_extract_fonts(s->library, 1);
  s->renderer = ass_renderer_init(s->library);
  if (!s->renderer) goto fail;
  set_fonts(s, default_font, default_family);
  ass_set_hinting(s->renderer, ASS_HINTING_NONE);
  return s;
fail:
  znt_subtitles_free(s);
  return nullptr;
}

void znt_subtitles_free(znt_subtitles* s) {
  if (!s) return;
  // No lock: the host calls nothing else on the instance from now on.
  znt_subtitles_reset_track(s);
  if (s->renderer) ass_renderer_done(s->renderer);
  if (s->library) ass_library_done(s->library);
  av_free(s->held);
  av_free(s->default_font);
  av_free(s->default_family);
  znt_system_fonts_free(s->system_fonts);
  for (int32_t i = 0; i < s->given_font_count; i++) av_free(s->given_fonts[i]);
  pthread_mutex_destroy(&s->lock);
  av_free(s);
}

void znt_subtitles_add_font(znt_subtitles* s, const char* name, const uint8_t* data, int size) {
  pthread_mutex_lock(&s->lock);
  // libass copies the data: the demuxer may be closed afterwards.
  ass_add_font(s->library, name, reinterpret_cast<const char*>(data), size);
  pthread_mutex_unlock(&s->lock);
}

int znt_subtitles_give_font(znt_subtitles* s, const char* path, const char* name, int64_t max_bytes) {
  for (int32_t i = 0; i < s->given_font_count; i++)
    if (strcmp(s->given_fonts[i], path) == 0) return 0;
  uint8_t* data = nullptr;
  size_t size = 0;
  if (av_file_map(path, &data, &size, 0, nullptr) < 0) return -1;
  const bool fits = size > 0 && static_cast<uint64_t>(size) <= static_cast<uint64_t>(max_bytes);
  char* copy = fits ? av_strdup(path) : nullptr;
  if (copy) ass_add_font(s->library, name ? name : path, reinterpret_cast<char*>(data), static_cast<int>(size));
  av_file_unmap(data, size);
  if (!copy) return -1;
  // Past the list's room a file is given again each time, as any new one.
  if (s->given_font_count < ZNT_GIVEN_FONTS)
    s->given_fonts[s->given_font_count++] = copy;
  else
    av_free(copy);
  return 1;
}

void znt_subtitles_reset_fonts(znt_subtitles* s) {
  if (s->default_font && s->default_family) setup_fonts(s, s->default_font, s->default_family);
}

void znt_subtitles_fonts_ready(znt_subtitles* s, const char* default_font, const char* default_family) {
  pthread_mutex_lock(&s->lock);
  set_fonts(s, default_font, default_family);
  pthread_mutex_unlock(&s->lock);
}

void znt_subtitles_scale(znt_subtitles* s, double scale) {
  pthread_mutex_lock(&s->lock);
  s->font_scale = scale;
  ass_set_font_scale(s->renderer, scale);
  s->changed = 1;
  pthread_mutex_unlock(&s->lock);
}

void znt_subtitles_place(znt_subtitles* s, int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_width,
                         int32_t source_height) {
  pthread_mutex_lock(&s->lock);
  s->video_x = x;
  s->video_y = y;
  s->video_width = width;
  s->video_height = height;
  s->source_width = source_width;
  s->source_height = source_height;
  s->relayout = 1;
  s->changed = 1;
  pthread_mutex_unlock(&s->lock);
}
