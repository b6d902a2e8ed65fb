// The tone-mapping rows with NEON (32-bit and 64-bit ARM): four pixels at a
// time, the table's corners loaded lane by lane (NEON has no gather). The
// same bytes as the C version (tests/unit/tonemap_kernel_test.cpp).
#include "tonemap_kernel.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#include <string.h>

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

// The 8.2 fields of pixels x..x+3, interpolated.
inline void pixels(const znt_tm_row* r, int x, int32x4_t out[3]) {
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
  uint32x4_t c0 = fetch(r->nodes, base), c1 = fetch(r->nodes, vaddq_s32(base, hi_step));
  uint32x4_t c2 = fetch(r->nodes, vsubq_s32(far, lo_step)), c3 = fetch(r->nodes, far);
  int32x4_t wa = vsubq_s32(vdupq_n_s32(1024), hi), wb = vsubq_s32(hi, mid), wc = vsubq_s32(mid, lo);
  for (int k = 0; k < 3; k++) {
    int32x4_t acc = vmulq_s32(wa, field(c0, 10 * k));
    acc = vmlaq_s32(acc, wb, field(c1, 10 * k));
    acc = vmlaq_s32(acc, wc, field(c2, 10 * k));
    acc = vmlaq_s32(acc, lo, field(c3, 10 * k));
    out[k] = vshrq_n_s32(acc, 10);
  }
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
    int32x4_t c[3];
    pixels(r, x, c);
    int32x4_t y = vshrq_n_s32(vaddq_s32(c[0], vdupq_n_s32(2)), 2);
    uint16x4_t y16 = vqmovun_s32(y);
    uint8x8_t y8 = vqmovn_u16(vcombine_u16(y16, y16));
    uint8_t bytes[8];
    vst1_u8(bytes, y8);
    memcpy(r->out + x, bytes, 4);
    for (int k = 1; k < 3; k++) {
      uint16_t* at = (k == 1 ? r->pair_cb : r->pair_cr) + x / 2;
      int32x2_t s = vpadd_s32(vget_low_s32(c[k]), vget_high_s32(c[k]));
      at[0] = static_cast<uint16_t>(vget_lane_s32(s, 0));
      at[1] = static_cast<uint16_t>(vget_lane_s32(s, 1));
    }
  }
  tail(r, x, znt_tm_yuv_row_c, false);
}

void znt_tm_rgb_row_neon(const znt_tm_row* r) {
  int x = 0;
  for (; x + 4 <= r->width; x += 4) {
    int32x4_t c[3];
    pixels(r, x, c);
    uint32x4_t px =
        vorrq_u32(vorrq_u32(vreinterpretq_u32_s32(vshrq_n_s32(c[0], 2)),
                            vshlq_n_u32(vreinterpretq_u32_s32(vshrq_n_s32(c[1], 2)), 8)),
                  vorrq_u32(vshlq_n_u32(vreinterpretq_u32_s32(vshrq_n_s32(c[2], 2)), 16), vdupq_n_u32(0xff000000u)));
    vst1q_u8(r->out + 4 * x, vreinterpretq_u8_u32(px));
  }
  tail(r, x, znt_tm_rgb_row_c, true);
}

#endif
