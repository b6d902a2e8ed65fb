// The blend of libass coverage images into an RGBA bitmap: the plain rule,
// its vectorised twins (8 lanes in portable vectors, 16 with AVX2 where the
// CPU has it, NEON on ARM), and the text picture drawn band by band.
#include "blend.h"

#include <string.h>

#include <algorithm>

#include "rules.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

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

namespace {

// Bytes R, G, B, 255 of a colour 0xRRGGBB, as one word: what a = 255 writes.
uint32_t solid_word(uint32_t rgb) { return 0xFF000000u | (rgb & 255) << 16 | (rgb & 0xFF00) | rgb >> 16; }

}  // namespace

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

void znt_blend_span_8(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity) {
  const uint16_t rc = static_cast<uint16_t>(rgb >> 16), gc = static_cast<uint16_t>((rgb >> 8) & 255),
                 bc = static_cast<uint16_t>(rgb & 255);
  const u16x8 colour_rb = {rc, bc, rc, bc, rc, bc, rc, bc};
  const u16x8 colour_ga = {gc, 255, gc, 255, gc, 255, gc, 255};
  const u16x8 op = u16x8{} + static_cast<uint16_t>(opacity);
  const uint32_t solid = solid_word(rgb);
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

#if defined(__x86_64__) || defined(__i386__)

namespace {

#define ZNT_AVX2 __attribute__((target("avx2"), always_inline)) inline

// floor(x / 255) for x <= 255 * 255 is (x * 0x8081) >> 23: the high half
// of the 16-bit product (at most 32640), shifted by 7.
ZNT_AVX2 __m256i mulhi8081_avx2(__m256i x) {
  return _mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081)));
}

// The alphas of sixteen pixels, each repeated for the pixel's two 16-bit
// lanes: pixels 0 to 7 in `low`, 8 to 15 in `high`. The 64-bit quarters are
// put in the order 0, 2, 1, 3 first, so the in-lane unpacks give pixels in
// order. At opacity 255 the alpha is the coverage itself.
ZNT_AVX2 void alpha16_avx2(__m128i cov16, __m256i op, bool opaque, __m256i* low, __m256i* high) {
  __m256i a = _mm256_cvtepu8_epi16(cov16);
  if (!opaque) a = _mm256_srli_epi16(mulhi8081_avx2(_mm256_mullo_epi16(a, op)), 7);
  const __m256i q = _mm256_permute4x64_epi64(a, 0xD8);
  *low = _mm256_unpacklo_epi16(q, q);
  *high = _mm256_unpackhi_epi16(q, q);
}

// Eight pixels with the same lanes as the eight-pixel loop, in one 256-bit
// register. The multiplier ports are the bottleneck, so the divisions'
// shifts are mostly done as masks and adds: with m the high half of the
// product, floor(x / 255) << 7 is m & 0x7F80, and the sum of two such terms
// shifted left by 8 is that sum doubled.
//
// `kPlain`: every channel of the colour is 0 or 255, as in white text with
// a black outline and shadow. Then floor(a * c / 255) is 0 or a itself, and
// the colour's terms are the alpha under a mask (`colour_rb` and
// `colour_ga` hold the masks): half the multiplications.
template <bool kPlain>
ZNT_AVX2 void blend8_avx2(uint8_t* p, __m256i a, __m256i colour_rb, __m256i colour_ga) {
  const __m256i full = _mm256_set1_epi16(255), floors = _mm256_set1_epi16(0x7F80);
  const __m256i ia = _mm256_sub_epi16(full, a);
  const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i rb = mulhi8081_avx2(_mm256_mullo_epi16(_mm256_and_si256(px, full), ia));
  const __m256i ga = mulhi8081_avx2(_mm256_mullo_epi16(_mm256_srli_epi16(px, 8), ia));
  __m256i low, high;
  if (kPlain) {
    low = _mm256_add_epi16(_mm256_srli_epi16(rb, 7), _mm256_and_si256(a, colour_rb));
    high = _mm256_and_si256(ga, floors);
    // The byte shift moves each lane's alpha into its high byte (the high
    // bytes are 0, so nothing crosses into the next lane).
    high = _mm256_add_epi16(_mm256_add_epi16(high, high), _mm256_bslli_epi128(_mm256_and_si256(a, colour_ga), 1));
  } else {
    const __m256i crb = mulhi8081_avx2(_mm256_mullo_epi16(colour_rb, a));
    const __m256i cga = mulhi8081_avx2(_mm256_mullo_epi16(colour_ga, a));
    low = _mm256_srli_epi16(_mm256_add_epi16(_mm256_and_si256(rb, floors), _mm256_and_si256(crb, floors)), 7);
    high = _mm256_add_epi16(_mm256_and_si256(ga, floors), _mm256_and_si256(cga, floors));
    high = _mm256_add_epi16(high, high);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_or_si256(low, high));
}

// Sixteen pixels a loop, in two registers of eight.
template <bool kPlain>
__attribute__((target("avx2"))) void span_avx2(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb,
                                               uint32_t opacity, __m256i colour_rb, __m256i colour_ga) {
  const __m256i op = _mm256_set1_epi16(static_cast<short>(opacity));
  const __m256i solid = _mm256_set1_epi32(static_cast<int>(solid_word(rgb)));
  const __m128i opaque = _mm_set1_epi8(-1);
  int i = 0;
  for (; i + 16 <= n; i += 16, dst += 64) {
    const __m128i c16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + i));
    if (_mm_testz_si128(c16, c16)) continue;  // the common case outside glyphs
    if (opacity == 255 && _mm_test_all_ones(_mm_cmpeq_epi8(c16, opaque))) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), solid);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), solid);
      continue;
    }
    __m256i a_low, a_high;
    alpha16_avx2(c16, op, opacity == 255, &a_low, &a_high);
    blend8_avx2<kPlain>(dst, a_low, colour_rb, colour_ga);
    blend8_avx2<kPlain>(dst + 32, a_high, colour_rb, colour_ga);
  }
  if (i + 8 <= n) {
    const __m128i c8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(coverage + i));
    if (!_mm_testz_si128(c8, c8)) {
      __m256i a_low, a_high;
      alpha16_avx2(c8, op, opacity == 255, &a_low, &a_high);
      blend8_avx2<kPlain>(dst, a_low, colour_rb, colour_ga);
    }
    i += 8, dst += 32;
  }
  znt_blend_span_c(dst, coverage + i, n - i, rgb, opacity);
}

#undef ZNT_AVX2

}  // namespace

__attribute__((target("avx2"))) void znt_blend_span_avx2(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb,
                                                         uint32_t opacity) {
  const int rc = static_cast<int>(rgb >> 16), gc = static_cast<int>((rgb >> 8) & 255), bc = static_cast<int>(rgb & 255);
  auto plain = [](int c) { return c == 0 || c == 255; };
  if (plain(rc) && plain(gc) && plain(bc)) {
    // Masks: all ones in the lanes whose channel is 255 (alpha's always).
    auto mask = [](int c) { return c == 255 ? 0xFFFF : 0; };
    span_avx2<true>(dst, coverage, n, rgb, opacity, _mm256_set1_epi32(mask(rc) | mask(bc) << 16),
                    _mm256_set1_epi32(mask(gc) | 0xFFFF << 16));
  } else {
    span_avx2<false>(dst, coverage, n, rgb, opacity, _mm256_set1_epi32(rc | bc << 16),
                     _mm256_set1_epi32(gc | 255 << 16));
  }
}

#endif

#if defined(__ARM_NEON)

namespace {

// floor(x / 255) for x <= 255 * 255, narrowed: the high byte of
// x + 1 + (x >> 8), which stays below 65536.
inline uint8x8_t div255_narrow(uint16x8_t x) { return vaddhn_u16(vaddq_u16(x, vdupq_n_u16(1)), vshrq_n_u16(x, 8)); }

// One channel of eight pixels: floor(a * c / 255) + floor(ia * byte / 255).
inline uint8x8_t blend_channel(uint8x8_t a, uint8x8_t ia, uint8x8_t c, uint8x8_t px) {
  return vadd_u8(div255_narrow(vmull_u8(a, c)), div255_narrow(vmull_u8(ia, px)));
}

}  // namespace

// Sixteen pixels a loop, split into channels by the interleaved load (one
// register of sixteen R bytes, one of G, ...), so the 8-bit products come
// straight from widening multiplies and no lane is shuffled.
void znt_blend_span_neon(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity) {
  const uint8x8_t rc = vdup_n_u8(static_cast<uint8_t>(rgb >> 16)), gc = vdup_n_u8(static_cast<uint8_t>(rgb >> 8)),
                  bc = vdup_n_u8(static_cast<uint8_t>(rgb)), op = vdup_n_u8(static_cast<uint8_t>(opacity));
  const uint32x4_t solid = vdupq_n_u32(solid_word(rgb));
  int i = 0;
  for (; i + 16 <= n; i += 16, dst += 64) {
    uint64_t c16[2];
    memcpy(c16, coverage + i, 16);
    if ((c16[0] | c16[1]) == 0) continue;  // the common case outside glyphs
    if (opacity == 255 && (c16[0] & c16[1]) == UINT64_MAX) {
      uint32_t* out = reinterpret_cast<uint32_t*>(dst);
      for (int j = 0; j < 4; j++) vst1q_u32(out + 4 * j, solid);
      continue;
    }
    const uint8x16_t cov = vld1q_u8(coverage + i);
    uint8x16x4_t px = vld4q_u8(dst);
    const uint8x8_t a_low = div255_narrow(vmull_u8(vget_low_u8(cov), op));
    const uint8x8_t a_high = div255_narrow(vmull_u8(vget_high_u8(cov), op));
    const uint8x8_t ia_low = vmvn_u8(a_low), ia_high = vmvn_u8(a_high);
    px.val[0] = vcombine_u8(blend_channel(a_low, ia_low, rc, vget_low_u8(px.val[0])),
                            blend_channel(a_high, ia_high, rc, vget_high_u8(px.val[0])));
    px.val[1] = vcombine_u8(blend_channel(a_low, ia_low, gc, vget_low_u8(px.val[1])),
                            blend_channel(a_high, ia_high, gc, vget_high_u8(px.val[1])));
    px.val[2] = vcombine_u8(blend_channel(a_low, ia_low, bc, vget_low_u8(px.val[2])),
                            blend_channel(a_high, ia_high, bc, vget_high_u8(px.val[2])));
    px.val[3] = vcombine_u8(vadd_u8(a_low, div255_narrow(vmull_u8(ia_low, vget_low_u8(px.val[3])))),
                            vadd_u8(a_high, div255_narrow(vmull_u8(ia_high, vget_high_u8(px.val[3])))));
    vst4q_u8(dst, px);
  }
  znt_blend_span_c(dst, coverage + i, n - i, rgb, opacity);
}

#endif

znt_blend_span_fn znt_blend_span_pick() {
#if defined(__ARM_NEON)
  return znt_blend_span_neon;
#elif defined(__x86_64__) || defined(__i386__)
  // May run from a static initialiser, before the compiler's own one has
  // read the CPU's features.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? znt_blend_span_avx2 : znt_blend_span_8;
#else
  return znt_blend_span_8;
#endif
}

namespace {

// Chosen once, when the library is loaded.
const znt_blend_span_fn chosen_span = znt_blend_span_pick();

// The part of an image inside the bitmap; false when none is.
bool visible(const ASS_Image* image, int32_t width, int32_t height, int32_t* x0, int32_t* y0, int32_t* x1,
             int32_t* y1) {
  if (image->w < 1 || image->h < 1) return false;
  // 64-bit edges: libass places images anywhere, partly or wholly outside.
  const int64_t dx = image->dst_x, dy = image->dst_y;
  const int64_t left = std::max<int64_t>(dx, 0), right = std::min<int64_t>(dx + image->w, width);
  const int64_t top = std::max<int64_t>(dy, 0), bottom = std::min<int64_t>(dy + image->h, height);
  if (left >= right || top >= bottom) return false;
  *x0 = static_cast<int32_t>(left), *y0 = static_cast<int32_t>(top);
  *x1 = static_cast<int32_t>(right), *y1 = static_cast<int32_t>(bottom);
  return true;
}

// Blends the rows [from, to) of the image's visible part.
void blend_rows(uint8_t* pixels, int32_t stride, const ASS_Image* image, int32_t x0, int32_t x1, int32_t from,
                int32_t to) {
  const uint32_t opacity = 255 - (image->color & 255);
  if (opacity == 0) return;
  const int64_t dx = image->dst_x, dy = image->dst_y;
  for (int64_t y = from; y < to; y++) {
    const uint8_t* cov = image->bitmap + (y - dy) * image->stride + (x0 - dx);
    chosen_span(pixels + y * stride + static_cast<int64_t>(x0) * 4, cov, x1 - x0, image->color >> 8, opacity);
  }
}

}  // namespace

void znt_blend_span(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity) {
  chosen_span(dst, coverage, n, rgb, opacity);
}

void znt_blend_image(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const ASS_Image* image,
                     int32_t box[4]) {
  int32_t x0, y0, x1, y1;
  if (!visible(image, width, height, &x0, &y0, &x1, &y1)) return;
  blend_rows(pixels, stride, image, x0, x1, y0, y1);
  // A fully transparent image still claims its place.
  znt_box_add(box, x0, y0, x1, y1);
}

void znt_draw_images(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const ASS_Image* images,
                     int32_t box[4]) {
  const size_t row = static_cast<size_t>(stride);
  int32_t x0, y0, x1, y1, drawn[4] = {0, 0, 0, 0};
  for (const ASS_Image* i = images; i; i = i->next)
    if (visible(i, width, height, &x0, &y0, &x1, &y1)) znt_box_add(drawn, x0, y0, x1, y1);
  const bool any = drawn[2] > drawn[0];
  if (any) znt_box_add(box, drawn[0], drawn[1], drawn[2], drawn[3]);
  const int32_t top = any ? drawn[1] : height, bottom = any ? drawn[3] : height;
  memset(pixels, 0, static_cast<size_t>(top) * row);
  // The rows the images cover are cleared and blended a band at a time, so
  // the blend finds them in the cache the clear has just filled instead of
  // reading the whole bitmap back from memory. Rows are independent and
  // each band takes the images in list order: the bytes are those of one
  // clear followed by every image in turn.
  constexpr int32_t kBandBytes = 64 * 1024;
  const int32_t band = std::max<int32_t>(1, kBandBytes / std::max<int32_t>(stride, 1));
  for (int32_t from = top; from < bottom;) {
    const int32_t to = std::min(bottom, from + std::min(band, bottom - from));
    memset(pixels + static_cast<size_t>(from) * row, 0, static_cast<size_t>(to - from) * row);
    for (const ASS_Image* i = images; i; i = i->next)
      if (visible(i, width, height, &x0, &y0, &x1, &y1) && y0 < to && y1 > from)
        blend_rows(pixels, stride, i, x0, x1, std::max(y0, from), std::min(y1, to));
    from = to;
  }
  memset(pixels + static_cast<size_t>(bottom) * row, 0, static_cast<size_t>(height - bottom) * row);
}
