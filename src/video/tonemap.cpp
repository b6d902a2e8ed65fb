// Tone mapping for an SDR screen with swscale's colour management (perceptual
// intent): the picture's own colour tags, mastering display, content light
// level and HDR10+ metadata in; BT.709 primaries and transfer out,
// limited-range BT.709 YUV for YV12 buffers, full-range RGB for RGBX.
// swscale's mapping is taken once per colour description as a table
// (tonemap_lut.h) and applied row by row here (tonemap_kernel.h), with the
// chroma handled as swscale's own passes handle it; pictures the table path
// does not take go through swscale's frame API whole.
#include <android/log.h>
#include <math.h>
#include <string.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include "bridge/bridge.h"
#include "tonemap.h"
#include "tonemap_kernel.h"
#include "tonemap_rgb.h"
#include "video_internal.h"

namespace {

// Dolby Vision profile 5 has no HDR10 base layer: its pictures are IPT-C2,
// which only the stream's reshaping data turns into a picture. FFmpeg's
// decoder tags them so.
bool dolby_vision_5(const AVFrame* f) { return znt_enum_value(f->colorspace) == AVCOL_SPC_IPT_C2; }

znt_tonemap* tonemap_alloc() {
  znt_tonemap* t = static_cast<znt_tonemap*>(av_mallocz(sizeof(znt_tonemap)));
  if (!t) return nullptr;
  t->sws = sws_alloc_context();
  if (t->sws) t->dst = av_frame_alloc();
  if (!t->dst) {
    znt_tonemap_free(&t);
    return nullptr;
  }
  t->sws->intent = SWS_INTENT_PERCEPTUAL;
  t->sws->flags = SWS_BILINEAR;
  // As many slices at a time as the machine has CPUs: a 1080p picture costs
  // tens of milliseconds of one core.
  t->sws->threads = 0;
  t->dst->color_primaries = AVCOL_PRI_BT709;
  t->dst->color_trc = AVCOL_TRC_BT709;
  return t;
}

}  // namespace

int znt_video_display(znt_video_codec* v, int kind) {
  switch (kind) {
    case ZNT_DISPLAY_AS_IS:
      znt_tonemap_free(&v->tonemap);
      return 0;
    case ZNT_DISPLAY_SDR:
      if (!v->tonemap) v->tonemap = tonemap_alloc();
      return v->tonemap ? 0 : -1;
    default:
      return -1;
  }
}

void znt_tonemap_free(znt_tonemap** t) {
  if (!*t) return;
  av_buffer_unref(&(*t)->lut);
  av_freep(&(*t)->scratch);
  av_freep(&(*t)->rgb_nodes);
  av_freep(&(*t)->rgb_rows);
  sws_free_context(&(*t)->sws);
  av_frame_free(&(*t)->dst);
  av_freep(t);
}

bool znt_tonemap_wanted(const AVFrame* f) {
  if (dolby_vision_5(f)) return false;
  int trc = znt_enum_value(f->color_trc);
  return trc == AVCOL_TRC_SMPTE2084 || trc == AVCOL_TRC_ARIB_STD_B67 ||
         znt_enum_value(f->color_primaries) == AVCOL_PRI_BT2020;
}

// The sample depth of a picture the table path takes: planar 4:2:0, 8 to 16
// bits, limited range (swscale takes an untagged range as limited), a matrix
// swscale's converter knows, and an even size (swscale averages pixel pairs
// for the chroma, which it does not for an odd width). 0: not taken.
int znt_tonemap_table_depth(const AVFrame* f) {
  int depth;
  switch (f->format) {
    case AV_PIX_FMT_YUV420P:
      depth = 8;
      break;
    case AV_PIX_FMT_YUV420P10LE:
      depth = 10;
      break;
    case AV_PIX_FMT_YUV420P12LE:
      depth = 12;
      break;
    case AV_PIX_FMT_YUV420P16LE:
      depth = 16;
      break;
    default:
      return 0;
  }
  if (znt_enum_value(f->color_range) == AVCOL_RANGE_JPEG || f->width < 2 || (f->width & 1) || (f->height & 1)) return 0;
  switch (znt_enum_value(f->colorspace)) {
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
      return depth;
    default:
      return 0;
  }
}

namespace {

// The table of `f`'s description in t->lut: true when there is one.
bool table_for(znt_tonemap* t, const AVFrame* f) {
  znt_tonemap_key key;
  znt_tonemap_key_of(f, &key);
  if (t->lut && memcmp(&key, &t->key, sizeof key) == 0) return true;
  if (key.dynamic || (t->failed && memcmp(&key, &t->failed_key, sizeof key) == 0)) return false;
  AVBufferRef* lut = znt_tonemap_lut_get(f, &key);
  if (!lut) {
    t->failed_key = key;
    t->failed = 1;
    return false;
  }
  av_buffer_unref(&t->lut);
  t->lut = lut;
  t->key = key;
  return true;
}

// Scratch rows for a picture `width` wide: three rows of pair sums for each
// chroma plane, then a widened luma row and two widened rows of each chroma
// plane (for YV12 buffers; RGBX buffers lay out their rows in the same
// room, table_draw_rgb).
bool scratch_for(znt_tonemap* t, int width) {
  if (t->scratch && t->scratch_width >= width) return true;
  size_t pairs = static_cast<size_t>(width / 2);
  uint16_t* s = static_cast<uint16_t*>(av_malloc((6 * pairs + width + 4 * pairs) * sizeof(uint16_t)));
  if (!s) return false;
  av_free(t->scratch);
  t->scratch = s;
  t->scratch_width = width;
  return true;
}

// Row y of plane p, as 16-bit samples: the picture's own for deeper
// samples, else widened into `into`.
const uint16_t* samples(const AVFrame* f, int p, int y, int n, int depth, uint16_t* into) {
  const uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
  if (depth > 8) return reinterpret_cast<const uint16_t*>(row);
  for (int x = 0; x < n; x++) into[x] = row[x];
  return into;
}

// The RGB nodes of t->lut in t->rgb_nodes and field rows for a picture
// `width` wide: false when memory runs out.
bool rgb_for(znt_tonemap* t, int width) {
  if (!t->rgb_rows || t->rgb_width < width) {
    uint32_t* rows = static_cast<uint32_t*>(av_malloc(2 * static_cast<size_t>(width) * sizeof(uint32_t)));
    if (!rows) return false;
    av_free(t->rgb_rows);
    t->rgb_rows = rows;
    t->rgb_width = width;
  }
  if (t->rgb_made && memcmp(&t->rgb_key, &t->key, sizeof t->key) == 0) return true;
  if (!t->rgb_nodes) t->rgb_nodes = static_cast<uint32_t*>(av_malloc(ZNT_TM_ENTRIES * sizeof(uint32_t)));
  if (!t->rgb_nodes) return false;
  znt_tonemap_rgb_nodes(reinterpret_cast<const znt_tonemap_lut*>(t->lut->data), t->rgb_nodes);
  t->rgb_key = t->key;
  t->rgb_made = 1;
  return true;
}

// Row y's samples into the row record: the luma row and the one or two
// chroma rows it takes the mean of (the last one repeated below the
// picture).
void set_samples(znt_tm_row* r, const AVFrame* f, int y, int depth, uint16_t* wide, uint16_t* wide_c) {
  int pairs = f->width / 2, j0 = y >> 1, j1 = FFMIN((y + 1) >> 1, f->height / 2 - 1);
  r->luma = samples(f, 0, y, f->width, depth, wide);
  for (int k = 0; k < 2; k++) {
    int j = k ? j1 : j0;
    r->cb[k] = samples(f, 1, j, pairs, depth, wide_c + static_cast<size_t>(j & 1) * pairs);
    r->cr[k] = samples(f, 2, j, pairs, depth, wide_c + static_cast<size_t>(2 + (j & 1)) * pairs);
  }
}

// `f` tone-mapped into an RGBX buffer through the table, as swscale's
// chain makes it: its first pass and table as for YV12 buffers, its last
// pass's reader in the nodes, each row's fields kept for the row below (the
// writer mixes two rows' chroma). Only for chroma sited left of each pair
// (MPEG-2's, H.264's and HEVC's default): told another siting, swscale's
// chain also mixes neighbouring pairs' chroma. 1, or -1 when there is no
// table for it or the siting is another (the caller hands it to swscale).
int table_draw_rgb(znt_tonemap* t, const AVFrame* f, int depth, uint8_t* const dst[4], const int dst_stride[4]) {
  if (f->chroma_location != AVCHROMA_LOC_LEFT || !table_for(t, f) || !scratch_for(t, f->width) || !rgb_for(t, f->width))
    return -1;
  int w = f->width, pairs = w / 2;
  znt_tm_row r{};
  znt_tm_set_matrix(&r, znt_enum_value(f->colorspace), depth);
  r.width = w;
  r.nodes = t->rgb_nodes;
  znt_tm_writer writer;
  znt_tonemap_rgb_writer(t->key.matrix, &writer);
  znt_tm_row_fn row = znt_tm_rgb_row();
  znt_tm_rgbx_fn write = znt_tm_rgbx_row();
  uint16_t* wide = t->scratch + 6 * static_cast<size_t>(pairs);
  for (int y = 0; y < f->height; y++) {
    set_samples(&r, f, y, depth, wide, wide + w);
    uint32_t* fields = t->rgb_rows + static_cast<size_t>(y & 1) * w;
    r.out = reinterpret_cast<uint8_t*>(fields);
    row(&r);
    const uint32_t* above = y ? t->rgb_rows + static_cast<size_t>((y - 1) & 1) * w : fields;
    write(above, fields, w, &writer, dst[0] + static_cast<ptrdiff_t>(y) * dst_stride[0]);
  }
  return 1;
}

// `f` tone-mapped into the planes of a YV12 buffer through the table: 1,
// or -1 when there is no table for it (the caller hands it to swscale).
int table_draw(znt_tonemap* t, const AVFrame* f, int depth, uint8_t* const dst[4], const int dst_stride[4]) {
  if (!table_for(t, f) || !scratch_for(t, f->width)) return -1;
  const znt_tonemap_lut* lut = reinterpret_cast<const znt_tonemap_lut*>(t->lut->data);
  int w = f->width, h = f->height, pairs = w / 2;
  znt_tm_row r{};
  znt_tm_set_matrix(&r, znt_enum_value(f->colorspace), depth);
  r.width = w;
  r.wide = lut->yuv_nodes;
  znt_tm_row_fn row = znt_tm_yuv_row();
  uint16_t* sums = t->scratch;  // 3 luma rows x (Cb, Cr) x pairs
  uint16_t* wide = sums + 6 * static_cast<size_t>(pairs);
  uint16_t* wide_c = wide + w;  // chroma rows j & 1 of Cb, then of Cr
  for (int y = 0; y < h; y++) {
    set_samples(&r, f, y, depth, wide, wide_c);
    r.out = dst[0] + static_cast<ptrdiff_t>(y) * dst_stride[0];
    uint16_t* at = sums + static_cast<size_t>(y % 3) * 2 * pairs;
    r.pair_cb = at;
    r.pair_cr = at + pairs;
    row(&r);
    // swscale's last pass: each chroma row from the pair sums of the luma
    // rows 2j - 1, 2j and 2j + 1, weighed 1, 2, 1 (the first row repeated
    // above the picture).
    if (y & 1) {
      int j = y >> 1;
      const uint16_t* above = sums + static_cast<size_t>((y == 1 ? 0 : (y - 2) % 3)) * 2 * pairs;
      const uint16_t* mid = sums + static_cast<size_t>((y - 1) % 3) * 2 * pairs;
      for (int p = 1; p < 3; p++)
        znt_tm_chroma_row(above + (p - 1) * pairs, mid + (p - 1) * pairs, at + (p - 1) * pairs, pairs,
                          dst[p] + static_cast<ptrdiff_t>(j) * dst_stride[p]);
    }
  }
  return 1;
}

}  // namespace

int znt_tonemap_draw(znt_tonemap* t, const AVFrame* f, int dst_format, uint8_t* const dst[4], const int dst_stride[4]) {
  if (!t) return 0;
  if (dolby_vision_5(f) && !t->dovi_logged) {
    __android_log_print(ANDROID_LOG_INFO, ZNT_TAG, "Dolby Vision profile 5: no HDR10 base layer, not tone-mapped");
    t->dovi_logged = 1;
  }
  if (!znt_tonemap_wanted(f)) return 0;
  if (int depth = znt_tonemap_table_depth(f)) {
    if (dst_format == AV_PIX_FMT_YUV420P && table_draw(t, f, depth, dst, dst_stride) > 0) return 1;
    if (dst_format == AV_PIX_FMT_RGB0 && table_draw_rgb(t, f, depth, dst, dst_stride) > 0) return 1;
  }
  AVFrame* d = t->dst;
  d->format = dst_format;
  d->width = f->width;
  d->height = f->height;
  bool rgb = dst_format == AV_PIX_FMT_RGB0;
  d->colorspace = rgb ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
  d->color_range = rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  // The chroma samples stay where the picture has them.
  d->chroma_location = f->chroma_location;
  for (int i = 0; i < 4; i++) {
    d->data[i] = dst[i];
    d->linesize[i] = dst_stride[i];
  }
  // swscale converts an interlaced picture field by field, and only into an
  // interlaced destination; the window shows the picture whole, as the
  // plain copy does. The flags are cleared on a copy of the frame's fields
  // (no reference taken, nothing allocated), so a stream whose pictures go
  // between interlaced and progressive keeps the conversion it set up.
  AVFrame whole = *f;
  whole.flags &= ~(AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST);
  return sws_scale_frame(t->sws, d, &whole) >= 0 ? 1 : 0;
}

// The row's conversion to 16-bit RGB as swscale's YUV to RGBA64 pass does
// it: its coefficients for the matrix, full scale at 255 * 256, limited
// range; 12 fractional bits, chroma taken as the sum of two samples.
void znt_tm_set_matrix(znt_tm_row* r, int colorspace, int depth) {
  const int* c = sws_getCoefficients(colorspace);
  double s = 1 << (depth - 8), one = 4096.0 * 256.0, y = 255.0 / 219.0;
  double crv = c[0] / 65536.0, cbu = c[1] / 65536.0, cgu = c[2] / 65536.0, cgv = c[3] / 65536.0;
  r->ky = static_cast<int32_t>(lrint(one * y / s));
  r->kr = static_cast<int32_t>(lrint(one * crv / s / 2));
  r->kgb = static_cast<int32_t>(lrint(one * cgu / s / 2));
  r->kgr = static_cast<int32_t>(lrint(one * cgv / s / 2));
  r->kb = static_cast<int32_t>(lrint(one * cbu / s / 2));
  r->off_r = static_cast<int32_t>(lrint(one * (-16 * y - 128 * crv))) + 2048;
  r->off_g = static_cast<int32_t>(lrint(one * (-16 * y + 128 * (cgu + cgv)))) + 2048;
  r->off_b = static_cast<int32_t>(lrint(one * (-16 * y - 128 * cbu))) + 2048;
}
