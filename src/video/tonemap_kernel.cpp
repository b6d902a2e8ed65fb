// The plain C versions of the tone-mapping rows, and the choice among the
// versions this build has.
#include "tonemap_kernel.h"

extern "C" {
#include <libavutil/cpu.h>
}

namespace {

constexpr int kStepG = 65, kStepB = 65 * 65, kFar = 1 + kStepG + kStepB;

inline int clamp16(int v) { return v < 0 ? 0 : v > 65535 ? 65535 : v; }

// swscale's tetrahedral interpolation of the three 10-bit fields of the
// table at 16-bit R, G, B. The corners are the cell's origin, the far
// corner, one step along the axis of the largest fraction, and the far
// corner less one step along the smallest; where fractions are equal the
// corner they leave in doubt has no weight.
inline void tetra(const uint32_t* nodes, int r, int g, int b, int out[3]) {
  int rf = r & 1023, gf = g & 1023, bf = b & 1023;
  int base = (b >> 10) * kStepB + (g >> 10) * kStepG + (r >> 10);
  int hi, lo, hi_step, lo_step;
  if (rf >= gf && rf >= bf)
    hi = rf, hi_step = 1;
  else if (gf >= bf)
    hi = gf, hi_step = kStepG;
  else
    hi = bf, hi_step = kStepB;
  if (rf <= gf && rf <= bf)
    lo = rf, lo_step = 1;
  else if (gf <= bf)
    lo = gf, lo_step = kStepG;
  else
    lo = bf, lo_step = kStepB;
  int mid = rf + gf + bf - hi - lo;
  uint32_t c0 = nodes[base], c1 = nodes[base + hi_step], c2 = nodes[base + kFar - lo_step], c3 = nodes[base + kFar];
  int wa = 1024 - hi, wb = hi - mid, wc = mid - lo, wd = lo;
  for (int k = 0; k < 3; k++) {
    int s = 10 * k;
    out[k] = (wa * static_cast<int>(c0 >> s & 1023) + wb * static_cast<int>(c1 >> s & 1023) +
              wc * static_cast<int>(c2 >> s & 1023) + wd * static_cast<int>(c3 >> s & 1023)) >>
             10;
  }
}

// The pixel at x of the row, interpolated: its three 8.2 fields. The sums
// wrap in 32 bits as the SIMD lanes do: samples within their depth never
// reach that, and one beyond it must not be undefined behaviour.
inline void pixel(const znt_tm_row* r, int x, int out[3]) {
  int p = x >> 1;
  uint32_t cb = static_cast<uint32_t>(r->cb[0][p] + r->cb[1][p]), cr = static_cast<uint32_t>(r->cr[0][p] + r->cr[1][p]);
  uint32_t y = static_cast<uint32_t>(r->ky) * r->luma[x];
  auto rgb = [](uint32_t v) { return clamp16(static_cast<int32_t>(v) >> 12); };
  int R = rgb(y + static_cast<uint32_t>(r->kr) * cr + static_cast<uint32_t>(r->off_r));
  int G = rgb(y - static_cast<uint32_t>(r->kgb) * cb - static_cast<uint32_t>(r->kgr) * cr +
              static_cast<uint32_t>(r->off_g));
  int B = rgb(y + static_cast<uint32_t>(r->kb) * cb + static_cast<uint32_t>(r->off_b));
  tetra(r->nodes, R, G, B, out);
}

}  // namespace

void znt_tm_yuv_row_c(const znt_tm_row* r) {
  for (int x = 0; x < r->width; x += 2) {
    int a[3], b[3];
    pixel(r, x, a);
    pixel(r, x + 1, b);
    r->out[x] = static_cast<uint8_t>((a[0] + 2) >> 2);
    r->out[x + 1] = static_cast<uint8_t>((b[0] + 2) >> 2);
    r->pair_cb[x >> 1] = static_cast<uint16_t>(a[1] + b[1]);
    r->pair_cr[x >> 1] = static_cast<uint16_t>(a[2] + b[2]);
  }
}

void znt_tm_rgb_row_c(const znt_tm_row* r) {
  for (int x = 0; x < r->width; x++) {
    int c[3];
    pixel(r, x, c);
    uint8_t* o = r->out + 4 * x;
    o[0] = static_cast<uint8_t>(c[0] >> 2);
    o[1] = static_cast<uint8_t>(c[1] >> 2);
    o[2] = static_cast<uint8_t>(c[2] >> 2);
    o[3] = 255;
  }
}

void znt_tm_chroma_row(const uint16_t* above, const uint16_t* mid, const uint16_t* below, int n, uint8_t* out) {
  for (int k = 0; k < n; k++) out[k] = static_cast<uint8_t>((above[k] + 2 * mid[k] + below[k] + 16) >> 5);
}

znt_tm_row_fn znt_tm_yuv_row() {
#if defined(__x86_64__)
  if (av_get_cpu_flags() & AV_CPU_FLAG_AVX2) return znt_tm_yuv_row_avx2;
#elif defined(__ARM_NEON)
  return znt_tm_yuv_row_neon;
#endif
  return znt_tm_yuv_row_c;
}

znt_tm_row_fn znt_tm_rgb_row() {
#if defined(__x86_64__)
  if (av_get_cpu_flags() & AV_CPU_FLAG_AVX2) return znt_tm_rgb_row_avx2;
#elif defined(__ARM_NEON)
  return znt_tm_rgb_row_neon;
#endif
  return znt_tm_rgb_row_c;
}
