// The tone-mapping rows with NEON (32-bit and 64-bit ARM): four pixels at a
// time. The YV12 row fetches each pixel's corners from the table in pairs
// with three 16-byte loads and interpolates with widening multiply-adds; the
// RGBX row loads the packed table lane by lane (NEON has no gather). The
// same bytes as the C version (tests/unit/tonemap_kernel_test.cpp).
#include "tonemap_kernel.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#include <stddef.h>

extern "C" {
#include <libavutil/common.h>
}

namespace {

constexpr int kStepG = 65, kStepB = 65 * 65, kFar = 1 + kStepG + kStepB;

inline int32x4_t channel(int32x4_t y, int32x4_t t) {
  int32x4_t v = vshrq_n_s32(vaddq_s32(y, t), 12);
  return vminq_s32(vmaxq_s32(v, vdupq_n_s32(0)), vdupq_n_s32(65535));
}

inline uint32x4_t fetch(const uint32_t* nodes, int32x4_t at) {
  uint32x4_t v = vdupq_n_u32(0);
  v = vld1q_lane_u32(nodes + vgetq_lane_s32(at, 0), v, 0);
  v = vld1q_lane_u32(nodes + vgetq_lane_s32(at, 1), v, 1);
  v = vld1q_lane_u32(nodes + vgetq_lane_s32(at, 2), v, 2);
  v = vld1q_lane_u32(nodes + vgetq_lane_s32(at, 3), v, 3);
  return v;
}

inline int32x4_t field(uint32x4_t c, int shift) {
  return vreinterpretq_s32_u32(vandq_u32(vshlq_u32(c, vdupq_n_s32(-shift)), vdupq_n_u32(1023)));
}

// The cells and tetrahedra of pixels x..x+3: the corners' indices (the far
// corner is the origin's plus kFar) and weights.
struct corners4 {
  int32x4_t base, in1, in2, w[4];
};

inline corners4 corners(const znt_tm_row* r, int x) {
  int p = x >> 1;
  // Two pairs' chroma, each spread over its two pixels.
  uint16x4_t cb0 = {r->cb[0][p], r->cb[0][p], r->cb[0][p + 1], r->cb[0][p + 1]};
  uint16x4_t cb1 = {r->cb[1][p], r->cb[1][p], r->cb[1][p + 1], r->cb[1][p + 1]};
  uint16x4_t cr0 = {r->cr[0][p], r->cr[0][p], r->cr[0][p + 1], r->cr[0][p + 1]};
  uint16x4_t cr1 = {r->cr[1][p], r->cr[1][p], r->cr[1][p + 1], r->cr[1][p + 1]};
  int32x4_t cb = vreinterpretq_s32_u32(vaddl_u16(cb0, cb1)), cr = vreinterpretq_s32_u32(vaddl_u16(cr0, cr1));
  int32x4_t y = vmulq_n_s32(vreinterpretq_s32_u32(vmovl_u16(vld1_u16(r->luma + x))), r->ky);
  int32x4_t R = channel(y, vmlaq_n_s32(vdupq_n_s32(r->off_r), cr, r->kr));
  int32x4_t G = channel(y, vmlsq_n_s32(vmlsq_n_s32(vdupq_n_s32(r->off_g), cb, r->kgb), cr, r->kgr));
  int32x4_t B = channel(y, vmlaq_n_s32(vdupq_n_s32(r->off_b), cb, r->kb));
  int32x4_t m = vdupq_n_s32(1023);
  int32x4_t rf = vandq_s32(R, m), gf = vandq_s32(G, m), bf = vandq_s32(B, m);
  int32x4_t base = vaddq_s32(vaddq_s32(vshrq_n_s32(R, 10), vmulq_n_s32(vshrq_n_s32(G, 10), kStepG)),
                             vmulq_n_s32(vshrq_n_s32(B, 10), kStepB));
  int32x4_t hi = vmaxq_s32(rf, vmaxq_s32(gf, bf)), lo = vminq_s32(rf, vminq_s32(gf, bf));
  int32x4_t mid = vsubq_s32(vaddq_s32(rf, vaddq_s32(gf, bf)), vaddq_s32(hi, lo));
  int32x4_t one = vdupq_n_s32(1), step_g = vdupq_n_s32(kStepG), step_b = vdupq_n_s32(kStepB);
  // As the C version chooses: R on ties, then G unless B is larger (for the
  // largest) or smaller (for the smallest).
  uint32x4_t r_hi = vandq_u32(vcgeq_s32(rf, gf), vcgeq_s32(rf, bf));
  int32x4_t hi_step = vbslq_s32(r_hi, one, vbslq_s32(vcgtq_s32(bf, gf), step_b, step_g));
  uint32x4_t r_lo = vandq_u32(vcleq_s32(rf, gf), vcleq_s32(rf, bf));
  int32x4_t lo_step = vbslq_s32(r_lo, one, vbslq_s32(vcgtq_s32(gf, bf), step_b, step_g));
  int32x4_t far = vaddq_s32(base, vdupq_n_s32(kFar));
  return {base,
          vaddq_s32(base, hi_step),
          vsubq_s32(far, lo_step),
          {vsubq_s32(vdupq_n_s32(1024), hi), vsubq_s32(hi, mid), vsubq_s32(mid, lo), lo}};
}

// The 8.2 fields of pixels x..x+3 from the packed table, interpolated.
inline void pixels(const znt_tm_row* r, int x, int32x4_t out[3]) {
  corners4 k = corners(r, x);
  uint32x4_t c0 = fetch(r->nodes, k.base), c1 = fetch(r->nodes, k.in1);
  uint32x4_t c2 = fetch(r->nodes, k.in2), c3 = fetch(r->nodes, vaddq_s32(k.base, vdupq_n_s32(kFar)));
  for (int i = 0; i < 3; i++) {
    int32x4_t acc = vmulq_s32(k.w[0], field(c0, 10 * i));
    acc = vmlaq_s32(acc, k.w[1], field(c1, 10 * i));
    acc = vmlaq_s32(acc, k.w[2], field(c2, 10 * i));
    acc = vmlaq_s32(acc, k.w[3], field(c3, 10 * i));
    out[i] = vshrq_n_s32(acc, 10);
  }
}

// One pixel from the table in pairs: the origin's entry as (origin, far)
// pairs, the inner corners' even values interleaved into (inner 1, inner 2)
// pairs, each multiplied by its pair of weights and the pairs summed: the
// 8.2 Y', Cb', Cr'.
inline void paired(const uint16_t* wide, int base, int in1, int in2, uint32_t w03, uint32_t w12, int out[3]) {
  uint16x8_t o = vld1q_u16(wide + static_cast<ptrdiff_t>(base) * ZNT_TM_WIDE);
  uint16x8_t inner = vtrnq_u16(vld1q_u16(wide + static_cast<ptrdiff_t>(in1) * ZNT_TM_WIDE),
                               vld1q_u16(wide + static_cast<ptrdiff_t>(in2) * ZNT_TM_WIDE))
                         .val[0];
  uint16x4_t wo = vreinterpret_u16_u32(vdup_n_u32(w03)), wi = vreinterpret_u16_u32(vdup_n_u32(w12));
  uint32x4_t low = vmlal_u16(vmull_u16(vget_low_u16(o), wo), vget_low_u16(inner), wi);     // Y' and Cb' pairs
  uint32x4_t high = vmlal_u16(vmull_u16(vget_high_u16(o), wo), vget_high_u16(inner), wi);  // Cr' pair, zeros
  uint32x2_t yc = vpadd_u32(vget_low_u32(low), vget_high_u32(low));
  out[0] = static_cast<int>(vget_lane_u32(yc, 0) >> 10);
  out[1] = static_cast<int>(vget_lane_u32(yc, 1) >> 10);
  out[2] = static_cast<int>((vgetq_lane_u32(high, 0) + vgetq_lane_u32(high, 1)) >> 10);
}

void tail(const znt_tm_row* r, int x, void (*c)(const znt_tm_row*), bool rgb) {
  if (x >= r->width) return;
  znt_tm_row t = *r;
  t.luma += x;
  for (int k = 0; k < 2; k++) {
    t.cb[k] += x / 2;
    t.cr[k] += x / 2;
  }
  t.width = r->width - x;
  t.out += rgb ? 4 * x : x;
  if (!rgb) {
    t.pair_cb += x / 2;
    t.pair_cr += x / 2;
  }
  c(&t);
}

}  // namespace

void znt_tm_yuv_row_neon(const znt_tm_row* r) {
  int x = 0;
  for (; x + 4 <= r->width; x += 4) {
    corners4 k = corners(r, x);
    int base[4], in1[4], in2[4];
    uint32_t w03[4], w12[4];
    vst1q_s32(base, k.base);
    vst1q_s32(in1, k.in1);
    vst1q_s32(in2, k.in2);
    vst1q_u32(w03, vorrq_u32(vreinterpretq_u32_s32(k.w[0]), vshlq_n_u32(vreinterpretq_u32_s32(k.w[3]), 16)));
    vst1q_u32(w12, vorrq_u32(vreinterpretq_u32_s32(k.w[1]), vshlq_n_u32(vreinterpretq_u32_s32(k.w[2]), 16)));
    int c[4][3];
    for (int i = 0; i < 4; i++) paired(r->wide, base[i], in1[i], in2[i], w03[i], w12[i], c[i]);
    for (int i = 0; i < 4; i++) r->out[x + i] = static_cast<uint8_t>(FFMIN((c[i][0] + 2) >> 2, 255));
    for (int i = 0; i < 2; i++) {
      r->pair_cb[x / 2 + i] = static_cast<uint16_t>(c[2 * i][1] + c[2 * i + 1][1]);
      r->pair_cr[x / 2 + i] = static_cast<uint16_t>(c[2 * i][2] + c[2 * i + 1][2]);
    }
  }
  tail(r, x, znt_tm_yuv_row_c, false);
}

void znt_tm_rgb_row_neon(const znt_tm_row* r) {
  int x = 0;
  for (; x + 4 <= r->width; x += 4) {
    int32x4_t c[3];
    pixels(r, x, c);
    int32x4_t word = vorrq_s32(vorrq_s32(c[0], vshlq_n_s32(c[1], 10)), vshlq_n_s32(c[2], 20));
    vst1q_u8(r->out + 4 * x, vreinterpretq_u8_s32(word));
  }
  tail(r, x, znt_tm_rgb_row_c, true);
}

#endif
