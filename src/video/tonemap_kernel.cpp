// The plain C versions of the tone-mapping rows, and the choice among the
// versions this build has.
#include "tonemap_kernel.h"

#include <stddef.h>
#include <string.h>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/cpu.h>
}

namespace {

constexpr int kStepG = 65, kStepB = 65 * 65, kFar = 1 + kStepG + kStepB, kEntries = 65 * kStepB;

inline int clamp16(int v) { return v < 0 ? 0 : v > 65535 ? 65535 : v; }

// A pixel's cell and tetrahedron: the four corners' indices and weights in
// swscale's tetrahedral interpolation at 16-bit R, G, B. The corners are the
// cell's origin, one step along the axis of the largest fraction, the far
// corner less one step along the smallest, and the far corner; where
// fractions are equal the corner they leave in doubt has no weight.
struct corners {
  int at[4];
  int w[4];
};

inline corners tetra(int r, int g, int b) {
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
  return {{base, base + hi_step, base + kFar - lo_step, base + kFar}, {1024 - hi, hi - mid, mid - lo, lo}};
}

// The pixel at x of the row in 16-bit RGB. The sums wrap in 32 bits as the
// SIMD lanes do: samples within their depth never reach that, and one
// beyond it must not be undefined behaviour.
inline corners pixel(const znt_tm_row* r, int x) {
  int p = x >> 1;
  uint32_t cb = static_cast<uint32_t>(r->cb[0][p] + r->cb[1][p]), cr = static_cast<uint32_t>(r->cr[0][p] + r->cr[1][p]);
  uint32_t y = static_cast<uint32_t>(r->ky) * r->luma[x];
  auto rgb = [](uint32_t v) { return clamp16(static_cast<int32_t>(v) >> 12); };
  int R = rgb(y + static_cast<uint32_t>(r->kr) * cr + static_cast<uint32_t>(r->off_r));
  int G = rgb(y - static_cast<uint32_t>(r->kgb) * cb - static_cast<uint32_t>(r->kgr) * cr +
              static_cast<uint32_t>(r->off_g));
  int B = rgb(y + static_cast<uint32_t>(r->kb) * cb + static_cast<uint32_t>(r->off_b));
  return tetra(R, G, B);
}

// The three 10-bit fields of the packed table, interpolated (8.2 values).
inline void packed(const uint32_t* nodes, const corners& c, int out[3]) {
  for (int k = 0; k < 3; k++) {
    int s = 10 * k, sum = 0;
    for (int i = 0; i < 4; i++) sum += c.w[i] * static_cast<int>(nodes[c.at[i]] >> s & 1023);
    out[k] = sum >> 10;
  }
}

// The same from the table in pairs: the origin and the far corner from the
// origin's entry, the other two from the even values of theirs.
inline void paired(const uint16_t* wide, const corners& c, int out[3]) {
  const uint16_t* o = wide + static_cast<ptrdiff_t>(c.at[0]) * ZNT_TM_WIDE;
  const uint16_t* e1 = wide + static_cast<ptrdiff_t>(c.at[1]) * ZNT_TM_WIDE;
  const uint16_t* e2 = wide + static_cast<ptrdiff_t>(c.at[2]) * ZNT_TM_WIDE;
  for (int k = 0; k < 3; k++)
    out[k] = (c.w[0] * o[2 * k] + c.w[1] * e1[2 * k] + c.w[2] * e2[2 * k] + c.w[3] * o[2 * k + 1]) >> 10;
}

}  // namespace

void znt_tm_yuv_row_c(const znt_tm_row* r) {
  for (int x = 0; x < r->width; x += 2) {
    int a[3], b[3];
    paired(r->wide, pixel(r, x), a);
    paired(r->wide, pixel(r, x + 1), b);
    // Y' saturates (1022 and 1023 round to 256), as the SIMD packs do.
    r->out[x] = static_cast<uint8_t>(FFMIN((a[0] + 2) >> 2, 255));
    r->out[x + 1] = static_cast<uint8_t>(FFMIN((b[0] + 2) >> 2, 255));
    r->pair_cb[x >> 1] = static_cast<uint16_t>(a[1] + b[1]);
    r->pair_cr[x >> 1] = static_cast<uint16_t>(a[2] + b[2]);
  }
}

void znt_tm_rgb_row_c(const znt_tm_row* r) {
  for (int x = 0; x < r->width; x++) {
    int c[3];
    packed(r->nodes, pixel(r, x), c);
    uint32_t word = static_cast<uint32_t>(c[0] | c[1] << 10 | c[2] << 20);
    memcpy(r->out + 4 * x, &word, 4);
  }
}

void znt_tm_pair_far(uint16_t* wide) {
  for (int i = 0; i < kEntries; i++) {
    uint16_t* e = wide + static_cast<ptrdiff_t>(i) * ZNT_TM_WIDE;
    const uint16_t* far = i + kFar < kEntries ? e + kFar * ZNT_TM_WIDE : nullptr;
    for (int k = 0; k < 3; k++) e[2 * k + 1] = far ? far[2 * k] : 0;
  }
  for (int k = 0; k < ZNT_TM_PAD; k++) wide[kEntries * ZNT_TM_WIDE + k] = 0;
}

void znt_tm_chroma_row(const uint16_t* above, const uint16_t* mid, const uint16_t* below, int n, uint8_t* out) {
  // Eight at a time in the compiler's vectors (SSE2 or NEON, every build
  // has one), the rest one by one: the same arithmetic either way.
  typedef uint16_t u16x8 __attribute__((vector_size(16)));
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    u16x8 a, m, b;
    memcpy(&a, above + k, sizeof a);
    memcpy(&m, mid + k, sizeof m);
    memcpy(&b, below + k, sizeof b);
    u16x8 v = (a + 2 * m + b + 16) >> 5;
    for (int i = 0; i < 8; i++) out[k + i] = static_cast<uint8_t>(v[i]);
  }
  for (; k < n; k++) out[k] = static_cast<uint8_t>((above[k] + 2 * mid[k] + below[k] + 16) >> 5);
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

void znt_tm_rgbx_row_c(const uint32_t* above, const uint32_t* row, int n, const znt_tm_writer* w, uint8_t* out) {
  auto byte = [](int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int x = 0; x < n; x++) {
    int32_t y = row[x] & 1023;
    int32_t u = static_cast<int32_t>((above[x] >> 10 & 1023) + (row[x] >> 10 & 1023));
    int32_t v = static_cast<int32_t>((above[x] >> 20) + (row[x] >> 20));
    int32_t l = w->ky * y;
    out[4 * x] = byte((l + w->kr * v + w->off_r) >> 16);
    out[4 * x + 1] = byte((l + w->kgu * u + w->kgv * v + w->off_g) >> 16);
    out[4 * x + 2] = byte((l + w->kb * u + w->off_b) >> 16);
    out[4 * x + 3] = 255;
  }
}

znt_tm_rgbx_fn znt_tm_rgbx_row() {
#if defined(__x86_64__)
  if (av_get_cpu_flags() & AV_CPU_FLAG_AVX2) return znt_tm_rgbx_row_avx2;
#endif
  return znt_tm_rgbx_row_c;
}
