// Time arithmetic, palette conversion and the bitmap mapping.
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
