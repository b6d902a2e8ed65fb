// The device's own fonts for glyphs that the attachments, the fonts of the
// script and the default font lack: libass's fontconfig provider over a
// configuration the engine writes, naming one font folder and the cache
// folder that keeps fontconfig's scan of it. Off until the host names a
// folder; a host that never does gets libass with memory fonts only.
#pragma once

#include <stdint.h>

struct znt_subtitles;
struct znt_system_fonts;

// Results of znt_subtitles_system_fonts besides a count of faces (>= 1).
#define ZNT_SYSTEM_FONTS_NONE 0      // no usable font there (or turned off): fonts as before
#define ZNT_SYSTEM_FONTS_REFUSED -1  // an argument refused, or the configuration could not be made

// Takes the fonts of `folder` (an absolute path) for the renderer, with
// fontconfig's cache and the configuration in `cache_folder`/fontconfig.
// Scans the folder first (the first time, seconds on a TV box for a
// device's fonts; afterwards the cache is read), outside the instance's
// lock; then sets the fonts up again under it. A null `folder` turns the
// folder off. Returns the number of font faces the folder offers, or a
// ZNT_SYSTEM_FONTS_ value; every failure leaves the fonts as they were and
// logs one line.
int znt_subtitles_system_fonts(znt_subtitles* s, const char* folder, const char* cache_folder);

// The fonts set-up when a folder is in use (the lock held): libass's
// fontconfig provider over the configuration, with the default font ahead
// of the folder. False when the configuration cannot be written: then
// nothing was set up.
bool znt_system_fonts_setup(znt_subtitles* s, const char* default_font, const char* default_family);
void znt_system_fonts_free(znt_system_fonts* f);

// What one family, weight and slant that an event selects may cost in font
// faces (the composite's count, composite.cpp). With the folder, libass
// opens for each of them a face of its own of every fallback font its text
// needs: measured, 3.3 MB for the CJK collection and 4.2 MB with Arabic,
// Devanagari, Thai and Hebrew too, where a Latin face takes 0.4 MB. So each
// counts as ZNT_FALLBACK_FACES faces while the folder is on, and as one
// without it.
#define ZNT_FALLBACK_FACES 8
int32_t znt_system_fonts_face_weight(const znt_subtitles* s);
