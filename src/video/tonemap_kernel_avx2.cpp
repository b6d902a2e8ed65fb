// The tone-mapping rows with AVX2: eight pixels at a time, the table's four
// corners of each fetched by gathers. Chosen at run time (FFmpeg's CPU
// flags); the same bytes as the C version (tests/unit/tonemap_kernel_test.cpp).
#include "tonemap_kernel.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

constexpr int kStepG = 65, kStepB = 65 * 65, kFar = 1 + kStepG + kStepB;

inline __m256i channel(__m256i y, __m128i t) {
  const __m256i spread = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  __m256i v = _mm256_add_epi32(y, _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(t), spread));
  return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(v, 12), _mm256_setzero_si256()), _mm256_set1_epi32(65535));
}

// The table entries at eight indices. (Plain loads into lanes measured no
// faster here than the gather.)
inline __m256i fetch(const int* nodes, __m256i at) { return _mm256_i32gather_epi32(nodes, at, 4); }

// The 8.2 fields of pixels x..x+7, interpolated.
__attribute__((always_inline)) inline void pixels(const znt_tm_row* r, int x, __m256i out[3]) {
  int p = x >> 1;
  __m128i cb = _mm_add_epi32(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r->cb[0] + p))),
                             _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r->cb[1] + p))));
  __m128i cr = _mm_add_epi32(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r->cr[0] + p))),
                             _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r->cr[1] + p))));
  // Each pair's chroma terms, then spread over its two pixels.
  __m128i tr = _mm_add_epi32(_mm_mullo_epi32(cr, _mm_set1_epi32(r->kr)), _mm_set1_epi32(r->off_r));
  __m128i tg = _mm_sub_epi32(_mm_set1_epi32(r->off_g), _mm_add_epi32(_mm_mullo_epi32(cb, _mm_set1_epi32(r->kgb)),
                                                                     _mm_mullo_epi32(cr, _mm_set1_epi32(r->kgr))));
  __m128i tb = _mm_add_epi32(_mm_mullo_epi32(cb, _mm_set1_epi32(r->kb)), _mm_set1_epi32(r->off_b));
  __m256i y = _mm256_mullo_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r->luma + x))),
                                 _mm256_set1_epi32(r->ky));
  __m256i R = channel(y, tr), G = channel(y, tg), B = channel(y, tb);
  const __m256i frac = _mm256_set1_epi32(1023);
  __m256i rf = _mm256_and_si256(R, frac), gf = _mm256_and_si256(G, frac), bf = _mm256_and_si256(B, frac);
  __m256i rx = _mm256_srli_epi32(R, 10), gx = _mm256_srli_epi32(G, 10), bx = _mm256_srli_epi32(B, 10);
  __m256i base =
      _mm256_add_epi32(_mm256_add_epi32(rx, _mm256_add_epi32(_mm256_slli_epi32(gx, 6), gx)),
                       _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(bx, 12), _mm256_slli_epi32(bx, 7)), bx));
  __m256i hi = _mm256_max_epi32(rf, _mm256_max_epi32(gf, bf));
  __m256i lo = _mm256_min_epi32(rf, _mm256_min_epi32(gf, bf));
  __m256i mid = _mm256_sub_epi32(_mm256_add_epi32(rf, _mm256_add_epi32(gf, bf)), _mm256_add_epi32(hi, lo));
  const __m256i one = _mm256_set1_epi32(1), step_g = _mm256_set1_epi32(kStepG), step_b = _mm256_set1_epi32(kStepB);
  // R largest (ties to R), else G unless B is larger; R smallest (ties to
  // R), else G unless B is smaller: as the C version chooses.
  __m256i r_hi = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi32(gf, rf), _mm256_cmpgt_epi32(bf, rf)),
                                     _mm256_set1_epi32(-1));
  __m256i hi_step = _mm256_blendv_epi8(_mm256_blendv_epi8(step_g, step_b, _mm256_cmpgt_epi32(bf, gf)), one, r_hi);
  __m256i r_lo = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi32(rf, gf), _mm256_cmpgt_epi32(rf, bf)),
                                     _mm256_set1_epi32(-1));
  __m256i lo_step = _mm256_blendv_epi8(_mm256_blendv_epi8(step_g, step_b, _mm256_cmpgt_epi32(gf, bf)), one, r_lo);
  const int* nodes = reinterpret_cast<const int*>(r->nodes);
  __m256i far = _mm256_add_epi32(base, _mm256_set1_epi32(kFar));
  __m256i c0 = fetch(nodes, base);
  __m256i c1 = fetch(nodes, _mm256_add_epi32(base, hi_step));
  __m256i c2 = fetch(nodes, _mm256_sub_epi32(far, lo_step));
  __m256i c3 = fetch(nodes, far);
  // Weights and values both fit 16 bits: two corners a multiply-add.
  __m256i wa = _mm256_sub_epi32(_mm256_set1_epi32(1024), hi), wb = _mm256_sub_epi32(hi, mid);
  __m256i wc = _mm256_sub_epi32(mid, lo);
  __m256i w01 = _mm256_or_si256(wa, _mm256_slli_epi32(wb, 16)), w23 = _mm256_or_si256(wc, _mm256_slli_epi32(lo, 16));
  const __m256i low = _mm256_set1_epi32(1023), high = _mm256_set1_epi32(1023 << 16);
  // Field k of c0 and c1 as one pair of 16-bit values, and of c2 and c3.
  __m256i v01 = _mm256_or_si256(_mm256_and_si256(c0, low), _mm256_and_si256(_mm256_slli_epi32(c1, 16), high));
  __m256i v23 = _mm256_or_si256(_mm256_and_si256(c2, low), _mm256_and_si256(_mm256_slli_epi32(c3, 16), high));
  out[0] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(v01, w01), _mm256_madd_epi16(v23, w23)), 10);
  v01 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(c0, 10), low),
                        _mm256_and_si256(_mm256_slli_epi32(c1, 6), high));
  v23 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(c2, 10), low),
                        _mm256_and_si256(_mm256_slli_epi32(c3, 6), high));
  out[1] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(v01, w01), _mm256_madd_epi16(v23, w23)), 10);
  v01 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(c0, 20), low),
                        _mm256_and_si256(_mm256_srli_epi32(c1, 4), high));
  v23 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(c2, 20), low),
                        _mm256_and_si256(_mm256_srli_epi32(c3, 4), high));
  out[2] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(v01, w01), _mm256_madd_epi16(v23, w23)), 10);
}

// The rest of a row (fewer than 8 pixels) by the C version.
void tail(const znt_tm_row* r, int x, void (*c)(const znt_tm_row*)) {
  if (x >= r->width) return;
  znt_tm_row t = *r;
  t.luma += x;
  for (int k = 0; k < 2; k++) {
    t.cb[k] += x / 2;
    t.cr[k] += x / 2;
  }
  t.width = r->width - x;
  bool rgb = c == znt_tm_rgb_row_c;
  t.out += rgb ? 4 * x : x;
  if (!rgb) {
    t.pair_cb += x / 2;
    t.pair_cr += x / 2;
  }
  c(&t);
}

// Eight pixels' pair sums (four pairs) as 16-bit values.
inline __m128i pair_sums(__m256i v) {
  __m256i h = _mm256_permute4x64_epi64(_mm256_hadd_epi32(v, v), 0x08);
  __m128i s = _mm256_castsi256_si128(h);
  return _mm_packus_epi32(s, s);
}

}  // namespace

void znt_tm_yuv_row_avx2(const znt_tm_row* r) {
  int x = 0;
  const __m256i two = _mm256_set1_epi32(2);
  for (; x + 8 <= r->width; x += 8) {
    __m256i c[3];
    pixels(r, x, c);
    __m256i y = _mm256_srli_epi32(_mm256_add_epi32(c[0], two), 2);
    __m128i y16 = _mm_packus_epi32(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r->out + x), _mm_packus_epi16(y16, y16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r->pair_cb + x / 2), pair_sums(c[1]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r->pair_cr + x / 2), pair_sums(c[2]));
  }
  tail(r, x, znt_tm_yuv_row_c);
}

void znt_tm_rgb_row_avx2(const znt_tm_row* r) {
  int x = 0;
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  for (; x + 8 <= r->width; x += 8) {
    __m256i c[3];
    pixels(r, x, c);
    __m256i px =
        _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(c[0], 2), _mm256_slli_epi32(_mm256_srli_epi32(c[1], 2), 8)),
                        _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi32(c[2], 2), 16), alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r->out + 4 * x), px);
  }
  tail(r, x, znt_tm_rgb_row_c);
}

#endif
