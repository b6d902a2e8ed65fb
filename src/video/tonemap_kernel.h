// The per-row work of tone mapping with a table: a 4:2:0 YUV row turned into
// 16-bit RGB as swscale's first pass makes it (each pair of pixels shares
// its chroma, a row between two chroma rows takes their mean), looked up in
// the table by swscale's tetrahedral interpolation, and written as Y' (with
// each pair's Cb' and Cr' for the chroma rows) or, for RGBX buffers, as
// each pixel's three fields packed into a 32-bit word (the RGB nodes,
// tonemap_rgb.h), which the writer's row turns into RGBX pixels. A plain C
// version, and AVX2 or NEON versions that give the same bytes.
#pragma once

#include <stdint.h>

struct znt_tm_row {
  const uint16_t* luma;   // `width` samples
  const uint16_t* cb[2];  // the two chroma rows (the same one twice for an even row), width / 2 samples
  const uint16_t* cr[2];
  int width;  // even
  // 16-bit RGB = (ky * Y + k * (C0 + C1) + offset) >> 12, each clamped to
  // 0..65535: R takes Cr (kr), G takes both with minus signs (kgb, kgr), B
  // takes Cb (kb).
  int32_t ky, kr, kgb, kgr, kb;
  int32_t off_r, off_g, off_b;
  const uint32_t* nodes;  // RGBX rows: the packed table, three 10-bit fields to a word
  const uint16_t* wide;   // YV12 rows: the table in pairs (ZNT_TM_WIDE, znt_tm_pair_far)
  uint8_t* out;           // Y' bytes, or a 32-bit word of fields a pixel
  uint16_t* pair_cb;      // YV12: each pair's Cb' and Cr', the two pixels' 8.2 values summed
  uint16_t* pair_cr;
};

// The YV12 rows' table: per lattice point i six 16-bit values, the 8.2 Y',
// Cb' and Cr' of point i and of point i + 1 + 65 + 65 * 65 (the far corner
// of the cell at i) interleaved:
//   Y'[i], Y'[far], Cb'[i], Cb'[far], Cr'[i], Cr'[far]
// so that one 16-byte load fetches two of a tetrahedron's four corners as
// pairs for a multiply-add, and the other two corners' fields are the even
// values of their entries. The rows read 16 bytes at each entry (the two
// values after it are loaded and ignored), so the table has ZNT_TM_PAD
// values more: ZNT_TM_ENTRIES * ZNT_TM_WIDE + ZNT_TM_PAD, 3.3 MB.
#define ZNT_TM_WIDE 6
#define ZNT_TM_PAD 2

// Fills the odd values of a table in pairs from its even ones (entries
// without a far point get 0), and the padding with 0: the even values (Y',
// Cb', Cr' of each point at 0, 2, 4) are the caller's.
void znt_tm_pair_far(uint16_t* wide);

typedef void (*znt_tm_row_fn)(const znt_tm_row* r);

void znt_tm_yuv_row_c(const znt_tm_row* r);
void znt_tm_rgb_row_c(const znt_tm_row* r);
#if defined(__x86_64__)
void znt_tm_yuv_row_avx2(const znt_tm_row* r);
void znt_tm_rgb_row_avx2(const znt_tm_row* r);
#endif
#if defined(__ARM_NEON)
void znt_tm_yuv_row_neon(const znt_tm_row* r);
void znt_tm_rgb_row_neon(const znt_tm_row* r);
#endif

// The fastest versions this processor runs (AVX2 where FFmpeg's CPU flags
// say so on x86-64, NEON on ARM, else C).
znt_tm_row_fn znt_tm_yuv_row();
znt_tm_row_fn znt_tm_rgb_row();

// One chroma row of a YV12 buffer from three rows of pair sums (the rows
// above, at and below it): (a + 2 m + b) / 32, rounded.
void znt_tm_chroma_row(const uint16_t* above, const uint16_t* mid, const uint16_t* below, int n, uint8_t* out);

// swscale's writer into 8-bit RGB for RGBX buffers: each channel
// (ky * Y' + k * (C0 + C1) + off) >> 16, clipped to 0..255, from a pixel's
// 8.2 fields and the chroma of the same pixel in the row above and in its
// own row (R takes Cr' (kr), G both (kgu, kgv), B Cb' (kb)).
struct znt_tm_writer {
  int32_t ky, kr, kgu, kgv, kb;
  int32_t off_r, off_g, off_b;
};

// One RGBX row (4 bytes a pixel, the fourth 255) from the packed fields of
// the row above and of the row (the same row for the first): the C version,
// AVX2's (the same bytes), and the fastest this processor runs.
typedef void (*znt_tm_rgbx_fn)(const uint32_t* above, const uint32_t* row, int n, const znt_tm_writer* w, uint8_t* out);
void znt_tm_rgbx_row_c(const uint32_t* above, const uint32_t* row, int n, const znt_tm_writer* w, uint8_t* out);
#if defined(__x86_64__)
void znt_tm_rgbx_row_avx2(const uint32_t* above, const uint32_t* row, int n, const znt_tm_writer* w, uint8_t* out);
#endif
znt_tm_rgbx_fn znt_tm_rgbx_row();
