// Time arithmetic, palette conversion, the blend and the bitmap mapping.
#include "rules.h"

#include <string.h>

#include <algorithm>

namespace {

// Pixel coordinates come from double arithmetic on host and stream values;
// anything outside [lo, hi] (or not a number) is pinned before the integer
// conversion, which would otherwise be undefined.
int32_t pin(double v, int32_t lo, int32_t hi) {
  if (!(v > lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int32_t>(v);  // truncation toward zero
}

}  // namespace

void znt_subtitle_times(int64_t pts_us, int64_t duration_us, uint32_t start_display, uint32_t end_display,
                        int64_t* start_ms, int64_t* end_ms) {
  // C++ division truncates toward zero: -1500 us is -1 ms.
  int64_t base = pts_us == AV_NOPTS_VALUE ? 0 : pts_us / 1000;
  *start_ms = base + start_display;
  if (duration_us >= 1)
    *end_ms = base + duration_us / 1000;
  else if (end_display == 0 || end_display == UINT32_MAX)
    *end_ms = INT64_MAX;
  else
    *end_ms = base + end_display;
}

int64_t znt_text_duration(int64_t start_ms, int64_t end_ms) { return end_ms == INT64_MAX ? 5000 : end_ms - start_ms; }

void znt_palette_table(const uint32_t* palette, int nb_colors, uint32_t table[256]) {
  for (int j = 0; j < 256; j++) {
    uint32_t p = nb_colors != 0 && j >= nb_colors ? 0 : palette[j];
    uint32_t a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    table[j] = a << 24 | znt_div255(b * a) << 16 | znt_div255(g * a) << 8 | znt_div255(r * a);
  }
}

void znt_blend_span_c(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity) {
  uint32_t rc = rgb >> 16, gc = (rgb >> 8) & 255, bc = rgb & 255;
  for (int i = 0; i < n; i++, dst += 4) {
    uint32_t k = opacity * coverage[i];
    if (k < 255) continue;
    uint32_t a = znt_div255(k), ia = 255 - a;
    dst[0] = static_cast<uint8_t>(znt_div255(a * rc) + znt_div255(ia * dst[0]));
    dst[1] = static_cast<uint8_t>(znt_div255(a * gc) + znt_div255(ia * dst[1]));
    dst[2] = static_cast<uint8_t>(znt_div255(a * bc) + znt_div255(ia * dst[2]));
    dst[3] = static_cast<uint8_t>(a + znt_div255(ia * dst[3]));
  }
}

// Eight pixels a loop in 16-bit lanes. Read as 16-bit lanes (little-endian),
// four RGBA pixels are G:R, A:B pairs: masking keeps R and B, shifting gives
// G and A, each in a lane of its own, and every lane's products stay below
// 65536. The rule needs no branch: where k < 255 the alpha a is 0 and each
// byte becomes floor(255 * byte / 255), itself; alpha's own term a is
// floor(a * 255 / 255), so the colour's fourth channel is 255.
// floor(x / 255) for x <= 255 * 255 is (x + 1 + (x >> 8)) >> 8, exact and
// free of 16-bit overflow (the largest sum is 65280).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel lanes assume little-endian words");
typedef uint16_t u16x8 __attribute__((vector_size(16)));
typedef uint8_t u8x8 __attribute__((vector_size(8)));

// Macros rather than functions: a vector may not cross a function boundary
// where the target has no vector registers (32-bit x86 without SSE) without
// changing the ABI.
#define ZNT_DIV255(x) (((x) + 1 + ((x) >> 8)) >> 8)
// Four pixels at `dst` with alpha a (and 255 - a) repeated for each pixel's
// two lanes.
#define ZNT_BLEND_FOUR(dst, a, ia)                                                          \
  do {                                                                                      \
    u16x8 px_;                                                                              \
    memcpy(&px_, (dst), 16);                                                                \
    const u16x8 rb_ = (px_ & 255) * (ia), crb_ = colour_rb * (a);                           \
    const u16x8 ga_ = (px_ >> 8) * (ia), cga_ = colour_ga * (a);                            \
    px_ = (ZNT_DIV255(rb_) + ZNT_DIV255(crb_)) | (ZNT_DIV255(ga_) + ZNT_DIV255(cga_)) << 8; \
    memcpy((dst), &px_, 16);                                                                \
  } while (0)

void znt_blend_span(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity) {
  const uint16_t rc = static_cast<uint16_t>(rgb >> 16), gc = static_cast<uint16_t>((rgb >> 8) & 255),
                 bc = static_cast<uint16_t>(rgb & 255);
  const u16x8 colour_rb = {rc, bc, rc, bc, rc, bc, rc, bc};
  const u16x8 colour_ga = {gc, 255, gc, 255, gc, 255, gc, 255};
  const u16x8 op = u16x8{} + static_cast<uint16_t>(opacity);
  const uint32_t solid = 0xFF000000u | (rgb & 255) << 16 | (rgb & 0xFF00) | rgb >> 16;  // bytes R, G, B, 255
  int i = 0;
  for (; i + 8 <= n; i += 8, dst += 32) {
    uint64_t c8;
    memcpy(&c8, coverage + i, 8);
    if (c8 == 0) continue;  // the common case outside glyphs
    if (c8 == UINT64_MAX && opacity == 255) {
      // Inside glyphs: a = 255 gives the colour itself.
      for (int j = 0; j < 8; j++) memcpy(dst + 4 * j, &solid, 4);
      continue;
    }
    u8x8 bytes;
    memcpy(&bytes, coverage + i, 8);
    const u16x8 k = __builtin_convertvector(bytes, u16x8) * op;
    const u16x8 a = ZNT_DIV255(k);
    const u16x8 ia = 255 - a;
    const u16x8 a_low = __builtin_shufflevector(a, a, 0, 0, 1, 1, 2, 2, 3, 3);
    const u16x8 ia_low = __builtin_shufflevector(ia, ia, 0, 0, 1, 1, 2, 2, 3, 3);
    const u16x8 a_high = __builtin_shufflevector(a, a, 4, 4, 5, 5, 6, 6, 7, 7);
    const u16x8 ia_high = __builtin_shufflevector(ia, ia, 4, 4, 5, 5, 6, 6, 7, 7);
    ZNT_BLEND_FOUR(dst, a_low, ia_low);
    ZNT_BLEND_FOUR(dst + 16, a_high, ia_high);
  }
  znt_blend_span_c(dst, coverage + i, n - i, rgb, opacity);
}

#undef ZNT_BLEND_FOUR
#undef ZNT_DIV255

void znt_box_add(int32_t box[4], int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (box[2] <= box[0]) {
    box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
    return;
  }
  box[0] = std::min(box[0], x0);
  box[1] = std::min(box[1], y0);
  box[2] = std::max(box[2], x1);
  box[3] = std::max(box[3], y1);
}

void znt_blend_image(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const ASS_Image* image,
                     int32_t box[4]) {
  if (image->w < 1 || image->h < 1) return;
  // 64-bit edges: libass places images anywhere, partly or wholly outside.
  const int64_t dx = image->dst_x, dy = image->dst_y;
  const int64_t x0 = std::max<int64_t>(dx, 0), x1 = std::min<int64_t>(dx + image->w, width);
  const int64_t y0 = std::max<int64_t>(dy, 0), y1 = std::min<int64_t>(dy + image->h, height);
  if (x0 >= x1 || y0 >= y1) return;
  const uint32_t opacity = 255 - (image->color & 255);
  if (opacity != 0) {
    for (int64_t y = y0; y < y1; y++) {
      const uint8_t* cov = image->bitmap + (y - dy) * image->stride + (x0 - dx);
      znt_blend_span(pixels + y * stride + x0 * 4, cov, static_cast<int>(x1 - x0), image->color >> 8, opacity);
    }
  }
  // A fully transparent image still claims its place.
  znt_box_add(box, static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
              static_cast<int32_t>(y1));
}

znt_mapping znt_bitmap_mapping(int32_t width, int32_t height, int32_t track_width, int32_t track_height,
                               int32_t video_x, int32_t video_y, int32_t video_width, int32_t video_height,
                               int32_t source_width, int32_t source_height) {
  znt_mapping m{0, 0, 0, 0};
  // An empty bitmap shows nothing (and W / W would be 0 / 0).
  if (width < 1 || height < 1) return m;
  // Placed: the stream's picture is the video's own picture, which occupies
  // the video rectangle. A zero track size cannot be mapped that way.
  if (video_width >= 1 && track_width == source_width && track_height == source_height && track_width >= 1 &&
      track_height >= 1) {
    m.sx = static_cast<double>(video_width) / track_width;
    m.sy = static_cast<double>(video_height) / track_height;
    m.ox = video_x;
    m.oy = video_y;
    return m;
  }
  const double w = width, h = height;
  double sx = w / (track_width >= 1 ? track_width : w);
  double sy = track_height >= 1 ? h / track_height : sx;
  if (sy < 0.98 * sx || sy > 1.02 * sx) {
    // Aspect ratios differ: letter- or pillar-box, centred.
    double s = std::min(sx, sy);
    m.ox = (w - track_width * s) * 0.5;
    m.oy = (h - track_height * s) * 0.5;
    sx = sy = s;
  }
  m.sx = sx;
  m.sy = sy;
  return m;
}

znt_placement znt_place_rect(const znt_mapping& m, int32_t x, int32_t y, int32_t w, int32_t h, double font_scale,
                             int32_t width, int32_t height) {
  znt_placement p;
  p.left = m.ox + x * m.sx;
  p.top = m.oy + y * m.sy;
  p.dw = w * m.sx;
  p.dh = h * m.sy;
  const double g = font_scale;
  if (g != 1.0) {
    // About the middle of the bottom edge.
    p.top += p.dh * (1 - g);
    p.left += p.dw * (1 - g) * 0.5;
    p.dh = g * p.dh;
    p.dw = g * p.dw;
  }
  const double H = height;
  if (p.top + p.dh > H) p.top = H - p.dh;
  if (p.top < 0) p.top = 0;
  p.x0 = pin(p.left, 0, width);
  p.x1 = pin(p.left + p.dw, 0, width);
  p.y0 = pin(p.top, 0, height);
  p.y1 = pin(p.top + p.dh, 0, height);
  return p;
}

void znt_draw_rect(uint8_t* pixels, int32_t stride, const znt_bitmap_rect& r, const znt_placement& p, bool opaque) {
  // The source column of each target column does not depend on the row:
  // worked out once per rectangle, a chunk of columns at a time, on the stack.
  constexpr int32_t kChunk = 1024;
  int32_t columns[kChunk];
  for (int32_t xs = p.x0; xs < p.x1;) {
    const int32_t n = p.x1 - xs > kChunk ? kChunk : p.x1 - xs;
    for (int32_t i = 0; i < n; i++) {
      // Truncation toward zero: anything above -1 is source column 0.
      const double fx = (xs + i - p.left) * r.w / p.dw;
      columns[i] = fx > -1.0 && fx < r.w ? static_cast<int32_t>(fx) : -1;
    }
    // Unscaled columns (a picture drawn at its own size) copy whole rows.
    bool straight = columns[0] >= 0;
    for (int32_t i = 1; straight && i < n; i++) straight = columns[i] == columns[0] + i;
    for (int32_t y = p.y0; y < p.y1; y++) {
      uint8_t* out = pixels + static_cast<int64_t>(y) * stride + static_cast<int64_t>(xs) * 4;
      const double fy = (y - p.top) * r.h / p.dh;
      if (!(fy > -1.0 && fy < r.h)) {
        if (opaque) memset(out, 0, static_cast<size_t>(n) * 4);
        continue;
      }
      const uint32_t* src = r.pixels + static_cast<int64_t>(static_cast<int32_t>(fy)) * r.w;
      if (opaque && straight) {
        memcpy(out, src + columns[0], static_cast<size_t>(n) * 4);
      } else if (opaque) {
        for (int32_t i = 0; i < n; i++) {
          const uint32_t v = columns[i] >= 0 ? src[columns[i]] : 0;
          memcpy(out + i * 4, &v, 4);
        }
      } else {
        for (int32_t i = 0; i < n; i++) {
          if (columns[i] < 0) continue;
          const uint32_t v = src[columns[i]];
          if (v != 0) memcpy(out + i * 4, &v, 4);
        }
      }
    }
    xs += n;
  }
}

void znt_clear_around(uint8_t* pixels, int32_t height, int32_t stride, const znt_placement& p) {
  const size_t row = static_cast<size_t>(stride);
  memset(pixels, 0, static_cast<size_t>(p.y0) * row);
  for (int32_t y = p.y0; y < p.y1; y++) {
    uint8_t* line = pixels + static_cast<size_t>(y) * row;
    memset(line, 0, static_cast<size_t>(p.x0) * 4);
    memset(line + static_cast<size_t>(p.x1) * 4, 0, row - static_cast<size_t>(p.x1) * 4);
  }
  memset(pixels + static_cast<size_t>(p.y1) * row, 0, static_cast<size_t>(height - p.y1) * row);
}
