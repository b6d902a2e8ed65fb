// The device's font folder through libass's fontconfig provider.
//
// libass picks a face in this order: the family the text asks for (memory
// fonts first, then the folder's), the default family, then a font of the
// folder that has the glyph (fontconfig's fallback), and only then the
// default font file. So that text the default font can draw keeps it, as
// without a folder, the default font is also given to libass as a memory
// font (found by its family before any fallback), and the configuration
// leaves out the folder's faces of its families (a bold line stays the
// default font made bold, as before, rather than the folder's bold face).
// The folder adds the families a film names that neither its attachments
// nor the default font have, and every glyph they all lack.
#include "system_fonts.h"

#include <android/log.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/bprint.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "bridge/bridge.h"
#include "subtitles_internal.h"

// The families of the default font are kept to choose libass's default
// family and to leave the folder's faces of them out.
#define ZNT_DEFAULT_FAMILIES 8

struct znt_system_fonts {
  uint8_t on;    // 0 once the host turned the folder off
  char* folder;  // absolute, checked
  char* cache;   // <cache folder>/fontconfig: the configuration and fontconfig's caches
  // The configuration for the default font `font`, and where it was last written.
  char* font;
  char* config_text;
  char* config_path;
  char* families[ZNT_DEFAULT_FAMILIES];
  int32_t family_count;
  uint8_t unusable;  // the last setup found no face: said once until one is found again
};

namespace {

// Paths longer than this are refused (the configuration's name is added).
constexpr size_t kMaxPath = 2048;
// A default font larger than this is not copied into memory (a device's
// whole CJK collection, say): libass then reaches it after the folder.
constexpr long kMaxDefaultFontBytes = 32L << 20;

void log_line(const char* fmt, const char* a, const char* b = "") {
  __android_log_print(ANDROID_LOG_WARN, ZNT_TAG, fmt, a, b);
}

bool valid_utf8(const unsigned char* p) {
  while (*p) {
    const unsigned c = *p;
    int n;
    unsigned min;
    if (c < 0x80) {
      p++;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, min = 0x10000;
    } else {
      return false;
    }
    unsigned v = c & (0x3F >> n);
    for (int i = 1; i <= n; i++) {
      if ((p[i] & 0xC0) != 0x80) return false;
      v = (v << 6) | (p[i] & 0x3F);
    }
    // Overlong forms (the JVM's C0 80 for a zero), surrogates (how the JVM
    // writes characters beyond the first plane) and values past Unicode.
    if (v < min || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return false;
    p += n + 1;
  }
  return true;
}

// Why `path` cannot name a folder here, or null when it can: an absolute
// path of UTF-8 without control characters, of a sane length. It goes into
// the XML of the configuration (escaped), so nothing in it may change what
// the configuration says.
const char* refusal(const char* path) {
  if (!path || !*path) return "empty path";
  if (path[0] != '/') return "not an absolute path";
  if (strlen(path) > kMaxPath) return "path too long";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; p++)
    if (*p < 0x20 || *p == 0x7F) return "control character in path";
  if (!valid_utf8(reinterpret_cast<const unsigned char*>(path))) return "path not UTF-8";
  return nullptr;
}

// Text as XML character data or attribute value.
void xml_text(AVBPrint* b, const char* s) {
  for (; *s; s++) {
    switch (*s) {
      case '&':
        av_bprintf(b, "&amp;");
        break;
      case '<':
        av_bprintf(b, "&lt;");
        break;
      case '>':
        av_bprintf(b, "&gt;");
        break;
      case '"':
        av_bprintf(b, "&quot;");
        break;
      case '\'':
        av_bprintf(b, "&apos;");
        break;
      default:
        av_bprint_chars(b, *s, 1);
    }
  }
}

void free_families(znt_system_fonts* f) {
  for (int32_t i = 0; i < f->family_count; i++) av_freep(&f->families[i]);
  f->family_count = 0;
}

// The families the default font file names (fontconfig reads it as it reads
// the folder's); none when it cannot be read.
void read_families(znt_system_fonts* f, const char* font) {
  free_families(f);
  int count = 0;
  FcPattern* p = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(font), 0, nullptr, &count);
  if (!p) return;
  FcChar8* family = nullptr;
  for (int i = 0;
       f->family_count < ZNT_DEFAULT_FAMILIES && FcPatternGetString(p, FC_FAMILY, i, &family) == FcResultMatch; i++) {
    // A name the XML could not hold is left out.
    if (!valid_utf8(family)) continue;
    bool control = false;
    for (const FcChar8* c = family; *c; c++) control = control || *c < 0x20 || *c == 0x7F;
    if (control) continue;
    char* copy = av_strdup(reinterpret_cast<const char*>(family));
    if (copy) f->families[f->family_count++] = copy;
  }
  FcPatternDestroy(p);
}

// The configuration: the folder, the cache, and no face of the default
// font's families from the folder. Nothing of the system's own set-up.
char* config_text(const znt_system_fonts* f) {
  AVBPrint b;
  av_bprint_init(&b, 0, AV_BPRINT_SIZE_UNLIMITED);
  av_bprintf(&b, "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>");
  xml_text(&b, f->folder);
  av_bprintf(&b, "</dir>\n  <cachedir>");
  xml_text(&b, f->cache);
  av_bprintf(&b, "</cachedir>\n");
  if (f->family_count > 0) {
    av_bprintf(&b, "  <selectfont>\n    <rejectfont>\n");
    for (int32_t i = 0; i < f->family_count; i++) {
      av_bprintf(&b, "      <pattern><patelt name=\"family\"><string>");
      xml_text(&b, f->families[i]);
      av_bprintf(&b, "</string></patelt></pattern>\n");
    }
    av_bprintf(&b, "    </rejectfont>\n  </selectfont>\n");
  }
  av_bprintf(&b, "</fontconfig>\n");
  char* text = nullptr;
  if (av_bprint_finalize(&b, &text) < 0) return nullptr;
  return text;
}

// Whether the file at `path` holds exactly the `n` bytes of `text`.
bool holds(const char* path, const char* text, size_t n) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == n;
  char chunk[4096];
  for (size_t done = 0; same && done < n;) {
    const size_t want = n - done < sizeof(chunk) ? n - done : sizeof(chunk);
    const ssize_t r = read(fd, chunk, want);
    if (r < 0 && errno == EINTR) continue;
    same = r > 0 && memcmp(chunk, text + done, static_cast<size_t>(r)) == 0;
    done += r > 0 ? static_cast<size_t>(r) : 0;
  }
  close(fd);
  return same;
}

// Writes the configuration as <cache>/zntplay-<md5 of the text>.conf, in
// full or not at all (another instance may read the same file meanwhile).
// A file that holds the text already is left as it is: every setup comes
// here, and a TV box would otherwise write and rename the same bytes at
// each new file, caption track or font bound reached.
char* write_config(const char* cache, const char* text) {
  uint8_t md5[16];
  av_md5_sum(md5, reinterpret_cast<const uint8_t*>(text), strlen(text));
  char name[40];
  for (int i = 0; i < 16; i++) snprintf(name + 2 * i, 3, "%02x", md5[i]);
  char* path = av_asprintf("%s/zntplay-%s.conf", cache, name);
  char* temporary = av_asprintf("%s/zntplay-%s.XXXXXX", cache, name);
  bool ok = false;
  if (path && holds(path, text, strlen(text))) {
    ok = true;
  } else if (path && temporary) {
    const int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd >= 0) {
      const size_t n = strlen(text);
      size_t done = 0;
      while (done < n) {
        const ssize_t w = write(fd, text + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      ok = close(fd) == 0 && done == n && rename(temporary, path) == 0;
      if (!ok) unlink(temporary);
    }
  }
  av_free(temporary);
  if (!ok) av_freep(&path);
  return path;
}

// Makes and writes the configuration for the default font `font`.
bool prepare(znt_system_fonts* f, const char* font) {
  if (!f->font || strcmp(f->font, font) != 0) {
    char* copy = av_strdup(font);
    if (!copy) return false;
    read_families(f, font);
    char* text = config_text(f);
    if (!text) {
      av_free(copy);
      return false;
    }
    av_free(f->font);
    av_free(f->config_text);
    f->font = copy;
    f->config_text = text;
  }
  // Checked each time, and written again when the file is gone or differs:
  // the host's cache folder may have been emptied since, and libass must
  // never be left to load the system's configuration in its place.
  char* path = write_config(f->cache, f->config_text);
  if (!path) return false;
  av_free(f->config_path);
  f->config_path = path;
  return true;
}

// Faces of the configuration that libass would take: outline fonts.
int32_t count_faces(const char* config_path, bool* loaded) {
  *loaded = false;
  FcConfig* c = FcConfigCreate();
  if (!c) return 0;
  int32_t n = 0;
  if (FcConfigParseAndLoad(c, reinterpret_cast<const FcChar8*>(config_path), FcTrue) && FcConfigBuildFonts(c)) {
    *loaded = true;
    if (FcFontSet* set = FcConfigGetFonts(c, FcSetSystem)) {
      for (int i = 0; i < set->nfont; i++) {
        FcBool outline = FcFalse;
        if (FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline) == FcResultMatch && outline) n++;
      }
    }
  }
  FcConfigDestroy(c);
  return n;
}

}  // namespace

void znt_system_fonts_free(znt_system_fonts* f) {
  if (!f) return;
  av_free(f->folder);
  av_free(f->cache);
  av_free(f->font);
  av_free(f->config_text);
  av_free(f->config_path);
  free_families(f);
  av_free(f);
}

int32_t znt_system_fonts_face_weight(const znt_subtitles* s) {
  return s->system_fonts && s->system_fonts->on ? ZNT_FALLBACK_FACES : 1;
}

bool znt_system_fonts_setup(znt_subtitles* s, const char* default_font, const char* default_family) {
  znt_system_fonts* f = s->system_fonts;
  if (!f->on || !prepare(f, default_font)) return false;
  // Checked again at every setup, as when the folder was named: the folder
  // may have been emptied since, or a new default font's families may leave
  // none of its faces. libass must not get a configuration without faces
  // (it keeps the empty fallback list fontconfig sorts for it, and with it
  // the configuration, for good) or one that does not load (it would load
  // the system's own in its place).
  bool loaded = false;
  if (count_faces(f->config_path, &loaded) < 1) {
    if (!f->unusable) log_line("system fonts: %s: no usable font", f->folder);
    f->unusable = 1;
    return false;
  }
  f->unusable = 0;
  // The default font's bytes as a memory font too, given once.
  znt_subtitles_give_font(s, default_font, "default font", kMaxDefaultFontBytes);
  // libass's default family is the host's when the default font has it;
  // otherwise the font's own, so that it is found before the folder.
  const char* family = default_family;
  if (f->family_count > 0) {
    family = f->families[0];
    for (int32_t i = 0; i < f->family_count; i++)
      if (strcasecmp(f->families[i], default_family) == 0) family = default_family;
  }
  ass_set_fonts(s->renderer, default_font, family, ASS_FONTPROVIDER_FONTCONFIG, f->config_path, 1);
  return true;
}

int znt_subtitles_system_fonts(znt_subtitles* s, const char* folder, const char* cache_folder) {
  if (!folder) {
    pthread_mutex_lock(&s->lock);
    if (s->system_fonts) s->system_fonts->on = 0;
    znt_subtitles_reset_fonts(s);
    s->changed = 1;
    pthread_mutex_unlock(&s->lock);
    return ZNT_SYSTEM_FONTS_NONE;
  }
  if (const char* why = refusal(folder)) {
    log_line("system fonts: folder refused: %s", why);
    return ZNT_SYSTEM_FONTS_REFUSED;
  }
  if (const char* why = refusal(cache_folder)) {
    log_line("system fonts: cache folder refused: %s", why);
    return ZNT_SYSTEM_FONTS_REFUSED;
  }
  struct stat st;
  if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
    log_line("system fonts: %s: no such folder", folder);
    return ZNT_SYSTEM_FONTS_NONE;
  }
  if (DIR* d = opendir(folder)) {
    closedir(d);
  } else {
    log_line("system fonts: %s: cannot be read (%s)", folder, strerror(errno));
    return ZNT_SYSTEM_FONTS_NONE;
  }

  znt_system_fonts* f = static_cast<znt_system_fonts*>(av_mallocz(sizeof(znt_system_fonts)));
  if (!f) return ZNT_SYSTEM_FONTS_REFUSED;
  f->folder = av_strdup(folder);
  f->cache = av_asprintf("%s/fontconfig", cache_folder);
  if (!f->folder || !f->cache) {
    znt_system_fonts_free(f);
    return ZNT_SYSTEM_FONTS_REFUSED;
  }
  if (mkdir(f->cache, 0700) != 0 && errno != EEXIST) {
    log_line("system fonts: %s: cannot be written (%s)", cache_folder, strerror(errno));
    znt_system_fonts_free(f);
    return ZNT_SYSTEM_FONTS_REFUSED;
  }

  // The scan, outside the lock: the first one of a device's fonts takes
  // seconds, and packets and composites go on meanwhile.
  pthread_mutex_lock(&s->lock);
  char* font = av_strdup(s->default_font);
  pthread_mutex_unlock(&s->lock);
  bool written = font && prepare(f, font);
  av_free(font);
  if (!written) {
    log_line("system fonts: %s: cannot be written (%s)", cache_folder, strerror(errno));
    znt_system_fonts_free(f);
    return ZNT_SYSTEM_FONTS_REFUSED;
  }
  bool loaded = false;
  const int32_t faces = count_faces(f->config_path, &loaded);
  if (!loaded) {
    log_line("system fonts: %s: fontconfig cannot load the configuration", f->config_path);
    znt_system_fonts_free(f);
    return ZNT_SYSTEM_FONTS_REFUSED;
  }
  if (faces < 1) {
    log_line("system fonts: %s: no usable font", folder);
    znt_system_fonts_free(f);
    return ZNT_SYSTEM_FONTS_NONE;
  }

  f->on = 1;
  pthread_mutex_lock(&s->lock);
  znt_system_fonts_free(s->system_fonts);
  s->system_fonts = f;
  znt_subtitles_reset_fonts(s);
  s->changed = 1;
  pthread_mutex_unlock(&s->lock);
  return faces;
}
