// The tables of tone mapping: made by swscale from a picture of its own 3D
// table's lattice points, shared by every decoder of the process (a small
// cache guarded by one mutex) and, with a folder named, kept in files that
// are checked before they are trusted.
#include "tonemap_lut.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

extern "C" {
#include <libavutil/avconfig.h>
#include <libavutil/crc.h>
#include <libavutil/csp.h>
#include <libavutil/hdr_dynamic_metadata.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "bridge/bridge.h"

namespace {

// Bumped whenever a key's or a table's bytes change meaning.
constexpr uint32_t kLayout = 1;
constexpr char kMagic[8] = {'Z', 'N', 'T', 'T', 'O', 'N', 'E', '1'};

uint32_t arch_id() {
#if defined(__x86_64__)
  return 1;
#elif defined(__i386__)
  return 2;
#elif defined(__aarch64__)
  return 3;
#elif defined(__arm__)
  return 4;
#else
  return 0;
#endif
}

// The HDR10+ scene brightness as swscale reads it from the first window's
// parameters: the luma-weighted MaxSCL, or without it the highest
// percentile, and the average scaled by the same ratio.
void dynamic_brightness(const AVFrame* f, znt_tonemap_key* key) {
  const AVFrameSideData* sd = av_frame_get_side_data(f, AV_FRAME_DATA_DYNAMIC_HDR_PLUS);
  if (!sd) return;
  const AVDynamicHDRPlus* dhp = reinterpret_cast<const AVDynamicHDRPlus*>(sd->data);
  if (!dhp->num_windows || dhp->application_version > 1) return;
  const AVHDRPlusColorTransformParams* pars = &dhp->params[0];
  AVRational maxrgb = pars->maxscl[0];
  if (av_cmp_q(pars->maxscl[1], maxrgb) > 0) maxrgb = pars->maxscl[1];
  if (av_cmp_q(pars->maxscl[2], maxrgb) > 0) maxrgb = pars->maxscl[2];
  AVRational peak{0, 1}, avg{0, 1};
  if (maxrgb.num > 0) {
    const AVLumaCoefficients* luma = av_csp_luma_coeffs_from_avcsp(static_cast<AVColorSpace>(key->matrix));
    if (!luma) return;
    peak = av_add_q(av_mul_q(luma->cr, pars->maxscl[0]),
                    av_add_q(av_mul_q(luma->cg, pars->maxscl[1]), av_mul_q(luma->cb, pars->maxscl[2])));
    avg = av_mul_q(pars->average_maxrgb, av_div_q(peak, maxrgb));
  } else {
    for (int i = 0; i < pars->num_distribution_maxrgb_percentiles && i < 15; i++) {
      AVRational pct = pars->distribution_maxrgb[i].percentile;
      if (av_cmp_q(pct, maxrgb) > 0) maxrgb = pct;
      peak = maxrgb;
      avg = pars->average_maxrgb;
    }
  }
  if (peak.num <= 0) return;
  key->dynamic = 1;
  key->frame_peak = peak;
  key->frame_avg = avg;
}

// The lattice: one pixel per point of swscale's table, R fastest, then G,
// then B, one row per B; 65535 stands for the last point (65536), which
// its interpolation reaches only as a weight of 1023/1024.
AVFrame* lattice_picture(const AVFrame* f) {
  AVFrame* s = av_frame_alloc();
  if (!s) return nullptr;
  s->format = AV_PIX_FMT_RGBA64;
  s->width = ZNT_TM_NODES * ZNT_TM_NODES;
  s->height = ZNT_TM_NODES;
  if (av_frame_get_buffer(s, 0) < 0 || av_frame_copy_props(s, f) < 0) {
    av_frame_free(&s);
    return nullptr;
  }
  // The picture's own side data stays (mastering display, light level);
  // HDR10+ pictures are not made into tables.
  av_frame_remove_side_data(s, AV_FRAME_DATA_DYNAMIC_HDR_PLUS);
  s->colorspace = AVCOL_SPC_RGB;
  s->color_range = AVCOL_RANGE_JPEG;
  s->chroma_location = AVCHROMA_LOC_UNSPECIFIED;
  s->flags &= ~(AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST);
  for (int b = 0; b < ZNT_TM_NODES; b++) {
    uint16_t* row = reinterpret_cast<uint16_t*>(s->data[0] + static_cast<ptrdiff_t>(b) * s->linesize[0]);
    for (int g = 0; g < ZNT_TM_NODES; g++)
      for (int r = 0; r < ZNT_TM_NODES; r++) {
        uint16_t* px = row + 4 * (g * ZNT_TM_NODES + r);
        px[0] = static_cast<uint16_t>(FFMIN(r << 10, 65535));
        px[1] = static_cast<uint16_t>(FFMIN(g << 10, 65535));
        px[2] = static_cast<uint16_t>(FFMIN(b << 10, 65535));
        px[3] = 65535;
      }
  }
  return s;
}

SwsContext* lattice_context() {
  SwsContext* c = sws_alloc_context();
  if (!c) return nullptr;
  c->intent = SWS_INTENT_PERCEPTUAL;
  c->flags = SWS_BILINEAR;
  // Setting the tables up takes seconds of CPU: on FFmpeg's slice threads,
  // as many as the machine has CPUs.
  c->threads = 0;
  return c;
}

// swscale's mapping of the lattice into lut->rgb: 0, or -1.
int convert_lattice(const AVFrame* f, znt_tonemap_lut* lut, SwsContext* c) {
  AVFrame* s = lattice_picture(f);
  AVFrame* d = av_frame_alloc();
  int ret = -1;
  if (s && d) {
    d->format = AV_PIX_FMT_RGBA64;
    d->width = s->width;
    d->height = s->height;
    d->color_primaries = AVCOL_PRI_BT709;
    d->color_trc = AVCOL_TRC_BT709;
    d->colorspace = AVCOL_SPC_RGB;
    d->color_range = AVCOL_RANGE_JPEG;
    if (av_frame_get_buffer(d, 0) == 0 && sws_scale_frame(c, d, s) >= 0) {
      for (int b = 0; b < ZNT_TM_NODES; b++) {
        const uint16_t* row =
            reinterpret_cast<const uint16_t*>(d->data[0] + static_cast<ptrdiff_t>(b) * d->linesize[0]);
        uint16_t* out = lut->rgb + static_cast<size_t>(b) * ZNT_TM_NODES * ZNT_TM_NODES * 3;
        for (int i = 0; i < ZNT_TM_NODES * ZNT_TM_NODES; i++)
          for (int k = 0; k < 3; k++) out[3 * i + k] = row[4 * i + k];
      }
      ret = 0;
    }
  }
  av_frame_free(&s);
  av_frame_free(&d);
  return ret;
}

// The process's tables: a few descriptions, the least recently used let go
// first. One mutex guards the entries, the folder and the use counter;
// nothing slow (swscale, files) runs under it.
constexpr int kEntries = 4;
struct Cache {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  AVBufferRef* entries[kEntries] = {};
  uint64_t used[kEntries] = {};
  uint64_t clock = 0;
  char* folder = nullptr;
};
Cache cache;

std::atomic<znt_tonemap_lut_maker> maker{nullptr};

const znt_tonemap_lut* lut_of(const AVBufferRef* b) { return reinterpret_cast<const znt_tonemap_lut*>(b->data); }

AVBufferRef* cache_find(const znt_tonemap_key* key) {
  AVBufferRef* found = nullptr;
  pthread_mutex_lock(&cache.lock);
  for (int i = 0; i < kEntries; i++)
    if (cache.entries[i] && memcmp(&lut_of(cache.entries[i])->key, key, sizeof *key) == 0) {
      cache.used[i] = ++cache.clock;
      found = av_buffer_ref(cache.entries[i]);
      break;
    }
  pthread_mutex_unlock(&cache.lock);
  return found;
}

void cache_put(AVBufferRef* b) {
  pthread_mutex_lock(&cache.lock);
  // The same description made twice at once takes its own place; else a
  // free slot, else the least recently used one.
  int slot = -1;
  for (int i = 0; i < kEntries && slot < 0; i++)
    if (cache.entries[i] && memcmp(&lut_of(cache.entries[i])->key, &lut_of(b)->key, sizeof(znt_tonemap_key)) == 0)
      slot = i;
  for (int i = 0; i < kEntries && slot < 0; i++)
    if (!cache.entries[i]) slot = i;
  if (slot < 0) {
    slot = 0;
    for (int i = 1; i < kEntries; i++)
      if (cache.used[i] < cache.used[slot]) slot = i;
  }
  AVBufferRef* ref = av_buffer_ref(b);
  if (ref) {
    av_buffer_unref(&cache.entries[slot]);
    cache.entries[slot] = ref;
    cache.used[slot] = ++cache.clock;
  }
  pthread_mutex_unlock(&cache.lock);
}

// The file of `key` in `folder`: "tonemap-<CRC of the key>.lut". Keys that
// share a name overwrite each other's file; the key inside tells them apart.
void file_name(const char* folder, const znt_tonemap_key* key, char* out, size_t size) {
  uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0, reinterpret_cast<const uint8_t*>(key), sizeof *key);
  snprintf(out, size, "%s/tonemap-%08x.lut", folder, crc);
}

char* folder_copy() {
  pthread_mutex_lock(&cache.lock);
  char* f = cache.folder ? av_strdup(cache.folder) : nullptr;
  pthread_mutex_unlock(&cache.lock);
  return f;
}

// Reads the table of `key` from the folder: 0 when a sound file held it.
int file_read(const char* folder, const znt_tonemap_key* key, uint16_t* rgb) {
  char path[4096];
  file_name(folder, key, path, sizeof path);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t size = znt_tonemap_file_size();
  uint8_t* bytes = static_cast<uint8_t*>(av_malloc(size + 1));
  ssize_t got = 0;
  if (bytes) {
    // One byte more than a table file has: a longer file is not one.
    size_t want = size + 1, at = 0;
    while (at < want) {
      ssize_t n = read(fd, bytes + at, want - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    got = static_cast<ssize_t>(at);
  }
  close(fd);
  int ret = bytes && static_cast<size_t>(got) == size ? znt_tonemap_file_parse(bytes, size, key, rgb) : -1;
  av_free(bytes);
  return ret;
}

// Writes the table beside its final name and renames it into place, so a
// reader finds the whole file or none; a write cut short leaves only the
// temporary file behind, which no reader opens.
void file_write(const char* folder, const znt_tonemap_lut* lut) {
  char path[4096], tmp[4200];
  file_name(folder, &lut->key, path, sizeof path);
  snprintf(tmp, sizeof tmp, "%s.%d.%p.tmp", path, static_cast<int>(getpid()), static_cast<const void*>(lut));
  size_t size = znt_tonemap_file_size();
  uint8_t* bytes = static_cast<uint8_t*>(av_malloc(size));
  if (!bytes) return;
  znt_tonemap_file_make(&lut->key, lut->rgb, bytes);
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  size_t at = 0;
  while (ok && at < size) {
    ssize_t n = write(fd, bytes + at, size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      at += static_cast<size_t>(n);
  }
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok || rename(tmp, path) != 0) unlink(tmp);
  av_free(bytes);
}

AVBufferRef* lut_alloc(const znt_tonemap_key* key) {
  AVBufferRef* b = av_buffer_allocz(sizeof(znt_tonemap_lut));
  if (b) reinterpret_cast<znt_tonemap_lut*>(b->data)->key = *key;
  return b;
}

}  // namespace

void znt_tonemap_key_of(const AVFrame* f, znt_tonemap_key* key) {
  memset(key, 0, sizeof *key);
  key->layout = kLayout;
  key->swscale = swscale_version();
  key->arch = arch_id();
  key->primaries = znt_enum_value(f->color_primaries);
  key->transfer = znt_enum_value(f->color_trc);
  key->matrix = znt_enum_value(f->colorspace);
  if (const AVFrameSideData* sd = av_frame_get_side_data(f, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
    const AVMasteringDisplayMetadata* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(sd->data);
    key->has_luminance = m->has_luminance;
    key->has_primaries = m->has_primaries;
    if (m->has_luminance) {
      key->min_luminance = m->min_luminance;
      key->max_luminance = m->max_luminance;
    }
    if (m->has_primaries) {
      memcpy(key->display_primaries, m->display_primaries, sizeof key->display_primaries);
      memcpy(key->white_point, m->white_point, sizeof key->white_point);
    }
  }
  if (const AVFrameSideData* sd = av_frame_get_side_data(f, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
    const AVContentLightMetadata* l = reinterpret_cast<const AVContentLightMetadata*>(sd->data);
    key->max_cll = l->MaxCLL;
    key->max_fall = l->MaxFALL;
  }
  dynamic_brightness(f, key);
}

void znt_tonemap_lut_pack(znt_tonemap_lut* lut) {
  auto node = [](double v) { return static_cast<uint16_t>(av_clip(static_cast<int>(lrint(v * 4)), 0, 1023)); };
  for (int i = 0; i < ZNT_TM_ENTRIES; i++) {
    const uint16_t* c = lut->rgb + 3 * i;
    double r = c[0] / 65535.0, g = c[1] / 65535.0, b = c[2] / 65535.0;
    // BT.709's matrix into limited range, as swscale's RGB reader computes it.
    double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    uint16_t* e = lut->yuv_nodes + static_cast<size_t>(i) * ZNT_TM_WIDE;
    e[0] = node(16 + 219 * y);
    e[2] = node(128 + 224 * (b - y) / 1.8556);
    e[4] = node(128 + 224 * (r - y) / 1.5748);
  }
  znt_tm_pair_far(lut->yuv_nodes);
}

AVBufferRef* znt_tonemap_lut_get(const AVFrame* f, const znt_tonemap_key* key) {
  if (key->dynamic) return nullptr;
  AVBufferRef* b = cache_find(key);
  if (b) return b;
  b = lut_alloc(key);
  if (!b) return nullptr;
  znt_tonemap_lut* lut = reinterpret_cast<znt_tonemap_lut*>(b->data);
  char* folder = folder_copy();
  bool from_file = folder && file_read(folder, key, lut->rgb) == 0;
  if (!from_file) {
    int ret = -1;
    if (znt_tonemap_lut_maker make = maker.load(std::memory_order_acquire)) {
      ret = make(f, key, lut->rgb);
    } else {
      SwsContext* c = lattice_context();
      if (c) ret = convert_lattice(f, lut, c);
      sws_free_context(&c);
    }
    if (ret < 0) {
      av_free(folder);
      av_buffer_unref(&b);
      return nullptr;
    }
    if (folder) file_write(folder, lut);
  }
  av_free(folder);
  znt_tonemap_lut_pack(lut);
  cache_put(b);
  return b;
}

int znt_tonemap_cache_folder(const char* folder) {
  char* copy = nullptr;
  if (folder && *folder) {
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || access(folder, W_OK | X_OK) != 0) return -1;
    copy = av_strdup(folder);
    if (!copy) return -1;
  }
  pthread_mutex_lock(&cache.lock);
  av_free(cache.folder);
  cache.folder = copy;
  pthread_mutex_unlock(&cache.lock);
  return 0;
}

void znt_tonemap_lut_maker_set(znt_tonemap_lut_maker make) { maker.store(make, std::memory_order_release); }

void znt_tonemap_cache_clear() {
  pthread_mutex_lock(&cache.lock);
  for (AVBufferRef*& e : cache.entries) av_buffer_unref(&e);
  pthread_mutex_unlock(&cache.lock);
}

namespace {

// A file's table values, 16-bit little-endian: on a little-endian
// processor (every one the engine is built for) the values' own bytes.
void tm_file_values_put(const uint16_t* rgb, uint8_t* out) {
#if AV_HAVE_BIGENDIAN
  for (int i = 0; i < 3 * ZNT_TM_ENTRIES; i++) AV_WL16(out + 2 * i, rgb[i]);
#else
  memcpy(out, rgb, 2 * 3 * ZNT_TM_ENTRIES);
#endif
}
void tm_file_values_get(const uint8_t* values, uint16_t* rgb) {
#if AV_HAVE_BIGENDIAN
  for (int i = 0; i < 3 * ZNT_TM_ENTRIES; i++) rgb[i] = AV_RL16(values + 2 * i);
#else
  memcpy(rgb, values, 2 * 3 * ZNT_TM_ENTRIES);
#endif
}

}  // namespace

// A table file: the magic, the key's size and bytes, the lattice's points a
// side, the RGB values (16-bit little-endian), and a CRC-32 of all before it.
size_t znt_tonemap_file_size() { return 8 + 4 + sizeof(znt_tonemap_key) + 4 + 2 * 3 * ZNT_TM_ENTRIES + 4; }

void znt_tonemap_file_make(const znt_tonemap_key* key, const uint16_t* rgb, uint8_t* out) {
  uint8_t* p = out;
  memcpy(p, kMagic, 8);
  p += 8;
  AV_WL32(p, sizeof *key);
  p += 4;
  memcpy(p, key, sizeof *key);
  p += sizeof *key;
  AV_WL32(p, ZNT_TM_NODES);
  p += 4;
  tm_file_values_put(rgb, p);
  p += 2 * 3 * ZNT_TM_ENTRIES;
  AV_WL32(p, av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0, out, static_cast<size_t>(p - out)));
}

int znt_tonemap_file_parse(const uint8_t* data, size_t size, const znt_tonemap_key* key, uint16_t* rgb) {
  if (size != znt_tonemap_file_size()) return -1;
  const uint8_t* p = data;
  if (memcmp(p, kMagic, 8) != 0) return -1;
  p += 8;
  if (AV_RL32(p) != sizeof *key) return -1;
  p += 4;
  if (memcmp(p, key, sizeof *key) != 0) return -1;
  p += sizeof *key;
  if (AV_RL32(p) != ZNT_TM_NODES) return -1;
  p += 4;
  const uint8_t* values = p;
  p += 2 * 3 * ZNT_TM_ENTRIES;
  if (AV_RL32(p) != av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0, data, static_cast<size_t>(p - data))) return -1;
  tm_file_values_get(values, rgb);
  return 0;
}
