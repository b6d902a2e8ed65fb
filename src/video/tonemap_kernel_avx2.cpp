// The tone-mapping rows with AVX2. The YV12 row takes sixteen pixels at a
// time: their cells and tetrahedra in 16-bit lanes, then each pixel's four
// corners from the table in pairs with three plain 16-byte loads and two
// multiply-adds (gathers are slow on the AMD processors this runs on). The
// RGBX row takes eight at a time and gathers the packed table. Chosen at
// run time (FFmpeg's CPU flags); the same bytes as the C version
// (tests/unit/tonemap_kernel_test.cpp).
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

// The cells and tetrahedra of pixels x..x+7: the corners' indices (the
// origin, the two inner corners; the far corner is the origin's plus kFar)
// and the weights as 16-bit pairs (origin, far) and (inner, inner).
struct corners8 {
  __m256i base, in1, in2, w03, w12;
};

__attribute__((always_inline)) inline corners8 corners(const znt_tm_row* r, int x) {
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
  __m256i far = _mm256_add_epi32(base, _mm256_set1_epi32(kFar));
  // Weights and values both fit 16 bits: two corners a multiply-add.
  __m256i wa = _mm256_sub_epi32(_mm256_set1_epi32(1024), hi), wb = _mm256_sub_epi32(hi, mid);
  __m256i wc = _mm256_sub_epi32(mid, lo);
  return {base, _mm256_add_epi32(base, hi_step), _mm256_sub_epi32(far, lo_step),
          _mm256_or_si256(wa, _mm256_slli_epi32(lo, 16)), _mm256_or_si256(wb, _mm256_slli_epi32(wc, 16))};
}

// The 8.2 fields of pixels x..x+7 from the packed table, interpolated.
__attribute__((always_inline)) inline void pixels(const znt_tm_row* r, int x, __m256i out[3]) {
  corners8 k = corners(r, x);
  const int* nodes = reinterpret_cast<const int*>(r->nodes);
  __m256i c0 = fetch(nodes, k.base);
  __m256i c1 = fetch(nodes, k.in1);
  __m256i c2 = fetch(nodes, k.in2);
  __m256i c3 = fetch(nodes, _mm256_add_epi32(k.base, _mm256_set1_epi32(kFar)));
  // (origin, inner 1) and (inner 2, far) as 16-bit weight pairs.
  const __m256i low16 = _mm256_set1_epi32(0xffff);
  __m256i w01 = _mm256_or_si256(_mm256_and_si256(k.w03, low16), _mm256_slli_epi32(k.w12, 16));
  __m256i w23 = _mm256_or_si256(_mm256_srli_epi32(k.w12, 16), _mm256_andnot_si256(low16, k.w03));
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

// The cells and tetrahedra of pixels x..x+15 for the table in pairs: the
// entries' byte offsets of the origin and the two inner corners, and the
// weights as 16-bit pairs (origin, far) and (inner 1, inner 2), as dwords
// for pixels x..x+7 ([0]) and x+8..x+15 ([1]). The 16-bit stage keeps the
// pixels in the order the packs leave them (x..x+3, x+8..x+11 in the low
// lane, x+4..x+7, x+12..x+15 in the high one); the unpacks back to dwords
// restore it.
struct corners16 {
  __m256i base[2], in1[2], in2[2], w03[2], w12[2];
};

__attribute__((always_inline)) inline corners16 corners_wide(const znt_tm_row* r, int x) {
  int p = x >> 1;
  auto load8 = [](const uint16_t* s) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
  };
  __m256i cb = _mm256_add_epi32(load8(r->cb[0] + p), load8(r->cb[1] + p));
  __m256i cr = _mm256_add_epi32(load8(r->cr[0] + p), load8(r->cr[1] + p));
  // Each pair's chroma terms (eight pairs), then spread over its two pixels.
  __m256i tr = _mm256_add_epi32(_mm256_mullo_epi32(cr, _mm256_set1_epi32(r->kr)), _mm256_set1_epi32(r->off_r));
  __m256i tg = _mm256_sub_epi32(_mm256_set1_epi32(r->off_g),
                                _mm256_add_epi32(_mm256_mullo_epi32(cb, _mm256_set1_epi32(r->kgb)),
                                                 _mm256_mullo_epi32(cr, _mm256_set1_epi32(r->kgr))));
  __m256i tb = _mm256_add_epi32(_mm256_mullo_epi32(cb, _mm256_set1_epi32(r->kb)), _mm256_set1_epi32(r->off_b));
  const __m256i ky = _mm256_set1_epi32(r->ky);
  __m256i y0 = _mm256_mullo_epi32(load8(r->luma + x), ky), y1 = _mm256_mullo_epi32(load8(r->luma + x + 8), ky);
  const __m256i first = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), second = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  // 16-bit R, G, B: the packs clamp to 0..65535 as the C version does.
  auto channel16 = [&](__m256i t) {
    __m256i a = _mm256_srai_epi32(_mm256_add_epi32(y0, _mm256_permutevar8x32_epi32(t, first)), 12);
    __m256i b = _mm256_srai_epi32(_mm256_add_epi32(y1, _mm256_permutevar8x32_epi32(t, second)), 12);
    return _mm256_packus_epi32(a, b);
  };
  __m256i R = channel16(tr), G = channel16(tg), B = channel16(tb);
  const __m256i frac = _mm256_set1_epi16(1023);
  __m256i rf = _mm256_and_si256(R, frac), gf = _mm256_and_si256(G, frac), bf = _mm256_and_si256(B, frac);
  __m256i rx = _mm256_srli_epi16(R, 10), gx = _mm256_srli_epi16(G, 10), bx = _mm256_srli_epi16(B, 10);
  __m256i rg = _mm256_add_epi16(rx, _mm256_add_epi16(_mm256_slli_epi16(gx, 6), gx));  // r + 65 g, below 4159
  __m256i hi = _mm256_max_epi16(rf, _mm256_max_epi16(gf, bf));
  __m256i lo = _mm256_min_epi16(rf, _mm256_min_epi16(gf, bf));
  __m256i mid = _mm256_sub_epi16(_mm256_add_epi16(rf, _mm256_add_epi16(gf, bf)), _mm256_add_epi16(hi, lo));
  // As the C version chooses: R on ties, then G unless B is larger (for the
  // largest) or smaller (for the smallest). Steps of the inner corners from
  // the origin: the largest axis's, and the far corner's less the smallest's.
  // In thirds of an entry's byte size (12: 4 bytes), which keeps every
  // step and the madd's row factor within 16 bits.
  const __m256i one = _mm256_set1_epi16(3), step_g = _mm256_set1_epi16(3 * kStepG),
                step_b = _mm256_set1_epi16(3 * kStepB);
  __m256i not_r_hi = _mm256_or_si256(_mm256_cmpgt_epi16(gf, rf), _mm256_cmpgt_epi16(bf, rf));
  __m256i s1 = _mm256_blendv_epi8(one, _mm256_blendv_epi8(step_g, step_b, _mm256_cmpgt_epi16(bf, gf)), not_r_hi);
  __m256i not_r_lo = _mm256_or_si256(_mm256_cmpgt_epi16(rf, gf), _mm256_cmpgt_epi16(rf, bf));
  __m256i lo_step = _mm256_blendv_epi8(one, _mm256_blendv_epi8(step_g, step_b, _mm256_cmpgt_epi16(gf, bf)), not_r_lo);
  __m256i s2 = _mm256_sub_epi16(_mm256_set1_epi16(3 * kFar), lo_step);
  __m256i wa = _mm256_sub_epi16(_mm256_set1_epi16(1024), hi), wb = _mm256_sub_epi16(hi, mid);
  __m256i wc = _mm256_sub_epi16(mid, lo);
  const __m256i zero = _mm256_setzero_si256(), rows = _mm256_set1_epi32(3 | 3 * kStepB << 16);
  corners16 k;
  __m256i base[2] = {_mm256_madd_epi16(_mm256_unpacklo_epi16(rg, bx), rows),
                     _mm256_madd_epi16(_mm256_unpackhi_epi16(rg, bx), rows)};
  __m256i st1[2] = {_mm256_unpacklo_epi16(s1, zero), _mm256_unpackhi_epi16(s1, zero)};
  __m256i st2[2] = {_mm256_unpacklo_epi16(s2, zero), _mm256_unpackhi_epi16(s2, zero)};
  for (int h = 0; h < 2; h++) {
    k.base[h] = _mm256_slli_epi32(base[h], 2);
    k.in1[h] = _mm256_slli_epi32(_mm256_add_epi32(base[h], st1[h]), 2);
    k.in2[h] = _mm256_slli_epi32(_mm256_add_epi32(base[h], st2[h]), 2);
  }
  k.w03[0] = _mm256_unpacklo_epi16(wa, lo);
  k.w03[1] = _mm256_unpackhi_epi16(wa, lo);
  k.w12[0] = _mm256_unpacklo_epi16(wb, wc);
  k.w12[1] = _mm256_unpackhi_epi16(wb, wc);
  return k;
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

}  // namespace

void znt_tm_yuv_row_avx2(const znt_tm_row* r) {
  int x = 0;
  static_assert(ZNT_TM_WIDE * sizeof(uint16_t) == 12 && ZNT_TM_PAD * sizeof(uint16_t) == 4,
                "entries of 12 bytes, each read by a 16-byte load");
  const char* wide = reinterpret_cast<const char*>(r->wide);
  // Per pair of pixels, the dwords of each weight pair for the low lane
  // (the pair's first pixel) and the high lane (its second).
  const __m256i spread[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                             _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
  // Cb' and Cr' of two pairs (words 1, 5 and 2, 6) to the front; each lane's
  // Y' bytes (0, 4, 8, 12) to the front.
  const __m128i chroma = _mm_setr_epi8(2, 3, 10, 11, 4, 5, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i luma = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i round = _mm256_set1_epi16(2);
  auto entry = [wide](uint32_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide + at)); };
  // A pair's two offsets come in one 64-bit load.
  auto two = [&](const uint64_t* at, int p) {
    uint64_t both = at[p];
    return _mm256_inserti128_si256(_mm256_castsi128_si256(entry(static_cast<uint32_t>(both))),
                                   entry(static_cast<uint32_t>(both >> 32)), 1);
  };
  for (; x + 16 <= r->width; x += 16) {
    corners16 k = corners_wide(r, x);
    alignas(32) uint64_t base[8], in1[8], in2[8];
    for (int h = 0; h < 2; h++) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(base + 4 * h), k.base[h]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(in1 + 4 * h), k.in1[h]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(in2 + 4 * h), k.in2[h]);
    }
#pragma GCC unroll 2
    for (int h = 0; h < 2; h++) {
      // Each pair of pixels in one vector, a pixel a lane: the origin's
      // entry gives (origin, far) pairs; the inner corners' even values are
      // merged into (inner 1, inner 2) pairs. Dwords: Y', Cb', Cr' and one
      // made of the bytes after the entries, which nothing reads.
      __m256i px[4];
#pragma GCC unroll 4
      for (int p = 0; p < 4; p++) {
        __m256i o = two(base + 4 * h, p);
        __m256i inner = _mm256_blend_epi16(two(in1 + 4 * h, p), _mm256_slli_epi32(two(in2 + 4 * h, p), 16), 0xAA);
        __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(o, _mm256_permutevar8x32_epi32(k.w03[h], spread[p])),
                                       _mm256_madd_epi16(inner, _mm256_permutevar8x32_epi32(k.w12[h], spread[p])));
        px[p] = _mm256_srli_epi32(sum, 10);
      }
      // Words: lane 0 the pairs' first pixels, lane 1 their second.
      __m256i a = _mm256_packus_epi32(px[0], px[1]), b = _mm256_packus_epi32(px[2], px[3]);
      __m128i sa = _mm_shuffle_epi8(_mm_add_epi16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)), chroma);
      __m128i sb = _mm_shuffle_epi8(_mm_add_epi16(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1)), chroma);
      __m128i c = _mm_unpacklo_epi32(sa, sb);
      int at = x + 8 * h;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(r->pair_cb + at / 2), c);
      // The high half through an integer store: the pair rows are 16-bit,
      // and a store through a double pointer (_mm_storeh_pd) requires 8-byte
      // alignment they do not have.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(r->pair_cr + at / 2), _mm_unpackhi_epi64(c, c));
      __m256i y = _mm256_shuffle_epi8(_mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(a, round), 2),
                                                          _mm256_srli_epi16(_mm256_add_epi16(b, round), 2)),
                                      luma);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(r->out + at),
                       _mm_unpacklo_epi8(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1)));
    }
  }
  tail(r, x, znt_tm_yuv_row_c);
}

void znt_tm_rgb_row_avx2(const znt_tm_row* r) {
  int x = 0;
  for (; x + 8 <= r->width; x += 8) {
    __m256i c[3];
    pixels(r, x, c);
    __m256i word = _mm256_or_si256(_mm256_or_si256(c[0], _mm256_slli_epi32(c[1], 10)), _mm256_slli_epi32(c[2], 20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r->out + 4 * x), word);
  }
  tail(r, x, znt_tm_rgb_row_c);
}

void znt_tm_rgbx_row_avx2(const uint32_t* above, const uint32_t* row, int n, const znt_tm_writer* w, uint8_t* out) {
  int x = 0;
  const __m256i field = _mm256_set1_epi32(1023);
  // Coefficient pairs for the multiply-adds of (Y', Cr'), (Y', Cb') and
  // (Cb', 0): every value and coefficient fits 16 bits.
  auto pair = [](int32_t lo, int32_t hi) { return _mm256_set1_epi32(static_cast<int32_t>((lo & 0xffff) | hi << 16)); };
  const __m256i k_r = pair(w->ky, w->kr), k_g = pair(w->ky, w->kgv), k_gu = pair(w->kgu, 0), k_b = pair(w->ky, w->kb);
  const __m256i off_r = _mm256_set1_epi32(w->off_r), off_g = _mm256_set1_epi32(w->off_g),
                off_b = _mm256_set1_epi32(w->off_b), top = _mm256_set1_epi32(255),
                alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  auto byte = [&](__m256i v, __m256i off) {
    v = _mm256_srai_epi32(_mm256_add_epi32(v, off), 16);
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), top);
  };
  for (; x + 8 <= n; x += 8) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x));
    __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    __m256i y = _mm256_and_si256(r, field);
    __m256i u = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(a, 10), field),
                                 _mm256_and_si256(_mm256_srli_epi32(r, 10), field));
    __m256i v = _mm256_add_epi32(_mm256_srli_epi32(a, 20), _mm256_srli_epi32(r, 20));
    __m256i yv = _mm256_or_si256(y, _mm256_slli_epi32(v, 16)), yu = _mm256_or_si256(y, _mm256_slli_epi32(u, 16));
    __m256i R = byte(_mm256_madd_epi16(yv, k_r), off_r);
    __m256i G = byte(_mm256_add_epi32(_mm256_madd_epi16(yv, k_g), _mm256_madd_epi16(u, k_gu)), off_g);
    __m256i B = byte(_mm256_madd_epi16(yu, k_b), off_b);
    __m256i px =
        _mm256_or_si256(_mm256_or_si256(R, _mm256_slli_epi32(G, 8)), _mm256_or_si256(_mm256_slli_epi32(B, 16), alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), px);
  }
  if (x < n) znt_tm_rgbx_row_c(above + x, row + x, n - x, w, out + 4 * x);
}

#endif
