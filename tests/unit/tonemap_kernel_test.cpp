// The rows of tone mapping with a table: the SIMD version this processor
// runs (AVX2 on x86-64, NEON on ARM) against the plain C version, byte for
// byte, over random and edge inputs and every width up to a few vectors
// (the tails), for each sample depth's coefficients; and the chroma row.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "video/tonemap.h"
#include "video/tonemap_kernel.h"
#include "video/tonemap_lut.h"
#include "video/tonemap_rgb.h"

namespace {

// Random 10-bit fields at every lattice point, packed for the RGBX rows and
// in pairs for the YV12 rows (the same values).
struct Fixture {
  std::mt19937 rng{37};
  std::vector<uint32_t> nodes = std::vector<uint32_t>(ZNT_TM_ENTRIES);
  std::vector<uint16_t> wide =
      std::vector<uint16_t>(static_cast<size_t>(ZNT_TM_ENTRIES) * ZNT_TM_WIDE + ZNT_TM_PAD, 0xABCD);
  Fixture() {
    for (size_t i = 0; i < nodes.size(); i++) {
      nodes[i] = rng() & 0x3fffffff;
      for (int k = 0; k < 3; k++) wide[i * ZNT_TM_WIDE + 2 * k] = static_cast<uint16_t>(nodes[i] >> (10 * k) & 1023);
    }
    znt_tm_pair_far(wide.data());
  }
};

// One row's samples: random within the depth, or an edge class (all zero,
// all at the top, black with the chroma at either end, alternating extremes
// so each pair and each row differ, values beyond the depth).
struct Samples {
  std::vector<uint16_t> luma, cb0, cb1, cr0, cr1;
  Samples(int width, int depth, int kind, std::mt19937& rng) {
    int top = (1 << depth) - 1, pairs = width / 2;
    auto fill = [&](std::vector<uint16_t>& v, int n, int which) {
      v.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; i++) {
        switch (kind) {
          case 0:
            v[i] = static_cast<uint16_t>(rng() % (top + 1));
            break;
          case 1:
            v[i] = 0;
            break;
          case 2:
            v[i] = static_cast<uint16_t>(top);
            break;
          case 3:
            v[i] = static_cast<uint16_t>(which ? (i & 1 ? top : 0) : 16 << (depth - 8));
            break;
          case 5:  // beyond the depth (a broken decoder's samples): the same wrapping
            v[i] = static_cast<uint16_t>(rng());
            break;
          default:
            v[i] = static_cast<uint16_t>((i + which) % 3 == 0 ? 0 : (i + which) % 3 == 1 ? top : top / 2);
            break;
        }
      }
    };
    fill(luma, width, 0);
    fill(cb0, pairs, 1);
    fill(cb1, pairs, 2);
    fill(cr0, pairs, 3);
    fill(cr1, pairs, 4);
  }
};

struct Output {
  std::vector<uint8_t> out;
  std::vector<uint16_t> cb, cr;
  Output(int width, bool rgb)
      : out(static_cast<size_t>(width) * (rgb ? 4 : 1) + 16, 0xAB), cb(width / 2 + 8, 0xABCD), cr(cb) {}
  bool operator==(const Output& o) const { return out == o.out && cb == o.cb && cr == o.cr; }
};

void run(znt_tm_row_fn fn, znt_tm_row r, Output& o) {
  r.out = o.out.data();
  r.pair_cb = o.cb.data();
  r.pair_cr = o.cr.data();
  fn(&r);
}

std::vector<std::pair<const char*, znt_tm_row_fn>> versions(bool rgb) {
  std::vector<std::pair<const char*, znt_tm_row_fn>> v;
#if defined(__x86_64__)
  if (av_get_cpu_flags() & AV_CPU_FLAG_AVX2) v.push_back({"AVX2", rgb ? znt_tm_rgb_row_avx2 : znt_tm_yuv_row_avx2});
#endif
#if defined(__ARM_NEON)
  v.push_back({"NEON", rgb ? znt_tm_rgb_row_neon : znt_tm_yuv_row_neon});
#endif
  return v;
}

TEST(ToneMapKernel, SimdRowsAreTheCRowsByteForByte) {
  Fixture fx;
  bool any = false;
  for (bool rgb : {false, true}) {
    for (const auto& [name, fn] : versions(rgb)) {
      any = true;
      for (int depth : {8, 10, 12, 16})
        for (int kind = 0; kind < 6; kind++)
          for (int width = 2; width <= 42; width += 2) {
            SCOPED_TRACE(std::string(name) + (rgb ? " RGBX" : " YUV") + " depth " + std::to_string(depth) + " kind " +
                         std::to_string(kind) + " width " + std::to_string(width));
            Samples s(width, depth, kind, fx.rng);
            znt_tm_row r{};
            znt_tm_set_matrix(&r, AVCOL_SPC_BT2020_NCL, depth);
            r.luma = s.luma.data();
            r.cb[0] = s.cb0.data();
            r.cb[1] = kind == 4 ? s.cb0.data() : s.cb1.data();
            r.cr[0] = s.cr0.data();
            r.cr[1] = s.cr1.data();
            r.width = width;
            r.nodes = fx.nodes.data();
            r.wide = fx.wide.data();
            Output want(width, rgb), got(width, rgb);
            run(rgb ? znt_tm_rgb_row_c : znt_tm_yuv_row_c, r, want);
            run(fn, r, got);
            ASSERT_TRUE(got == want);
          }
    }
  }
  if (!any) GTEST_SKIP() << "no SIMD version on this processor";
}

// The RGBX writer's SIMD version against C over random fields (the chroma
// of two rows up to the top of their 10 bits, so every clip is reached) and
// limited range's, for each matrix the table path takes and every width up
// to a few vectors.
TEST(ToneMapKernel, SimdRgbxWriterIsTheCWriterByteForByte) {
  std::vector<std::pair<const char*, znt_tm_rgbx_fn>> v;
#if defined(__x86_64__)
  if (av_get_cpu_flags() & AV_CPU_FLAG_AVX2) v.push_back({"AVX2", znt_tm_rgbx_row_avx2});
#endif
  if (v.empty()) GTEST_SKIP() << "no SIMD version on this processor";
  std::mt19937 rng(41);
  for (const auto& [name, fn] : v)
    for (int matrix : {AVCOL_SPC_BT709, AVCOL_SPC_BT2020_NCL, AVCOL_SPC_SMPTE170M, AVCOL_SPC_SMPTE240M, AVCOL_SPC_FCC,
                       AVCOL_SPC_UNSPECIFIED})
      for (bool limited : {false, true})
        for (int n = 1; n <= 40; n++) {
          SCOPED_TRACE(std::string(name) + " matrix " + std::to_string(matrix) + " width " + std::to_string(n));
          znt_tm_writer w;
          znt_tonemap_rgb_writer(matrix, &w);
          std::vector<uint32_t> above(n), row(n);
          auto field = [&] { return limited ? 64 + rng() % (961 - 64) : rng() % 1024; };
          for (int i = 0; i < n; i++) {
            above[i] = field() | field() << 10 | field() << 20;
            row[i] = field() | field() << 10 | field() << 20;
          }
          std::vector<uint8_t> want(4 * n + 8, 0xAB), got(want);
          znt_tm_rgbx_row_c(above.data(), row.data(), n, &w, want.data());
          fn(above.data(), row.data(), n, &w, got.data());
          ASSERT_EQ(got, want);
        }
}

// The C version against the table by hand at lattice points: a picture
// sample that lands on a point exactly gives that point's fields, and the
// far corner of the lattice (white) is reached.
TEST(ToneMapKernel, LatticePointsGiveTheirOwnEntries) {
  std::vector<uint32_t> nodes(ZNT_TM_ENTRIES);
  for (int i = 0; i < ZNT_TM_ENTRIES; i++)
    nodes[i] = static_cast<uint32_t>(i % 1024 | (i / 1024 % 1024) << 10 | 7 << 20);
  znt_tm_row r{};
  // A made-up matrix that maps luma code v to 16-bit R = G = B = v * 1024:
  // grey samples land on the lattice's diagonal points.
  r.ky = 1024 * 4096;
  r.off_r = r.off_g = r.off_b = 0;
  std::vector<uint16_t> luma = {0, 1, 2, 63, 64, 64, 30, 31};
  std::vector<uint16_t> zero(4, 0);
  r.luma = luma.data();
  r.cb[0] = r.cb[1] = r.cr[0] = r.cr[1] = zero.data();
  r.width = 8;
  r.nodes = nodes.data();
  Output o(8, true);
  run(znt_tm_rgb_row_c, r, o);
  for (int x = 0; x < 8; x++) {
    int v = luma[x] > 63 ? 64 : luma[x];  // 65535 for the last point: 1023/1024 of its weight
    int i = v * (1 + 65 + 65 * 65);
    uint32_t n = nodes[static_cast<size_t>(i)], word;
    memcpy(&word, &o.out[4 * x], 4);
    if (luma[x] > 63) {
      uint32_t below = nodes[static_cast<size_t>(63 * (1 + 65 + 65 * 65))];
      for (int k = 0; k < 3; k++) {
        uint32_t want = ((below >> (10 * k) & 1023) + 1023 * (n >> (10 * k) & 1023)) >> 10;
        EXPECT_EQ(word >> (10 * k) & 1023, want) << x << " " << k;
      }
      EXPECT_EQ(word >> 30, 0u);
    } else {
      EXPECT_EQ(word, n) << x;
    }
  }
}

// The YV12 rows' table in pairs against the packed table by hand, off the
// lattice: a made-up matrix puts R, G and B of every pixel at fractions set
// by the offsets, so each case's tetrahedron and weights are known, and all
// four corners (origin, the two inner ones, far) carry weight.
TEST(ToneMapKernel, PairedTableInterpolatesAllFourCorners) {
  Fixture fx;
  struct Case {
    int frac[3];  // R, G, B fractions (of 1024)
    int hi, lo;   // the axes (0 R, 1 G, 2 B) of the largest and smallest
  } cases[] = {{{512, 128, 256}, 0, 1}, {{128, 512, 256}, 1, 0}, {{256, 128, 512}, 2, 1}, {{640, 640, 64}, 0, 2}};
  const int step[3] = {1, 65, 65 * 65}, far = 1 + 65 + 65 * 65;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frac[0] << " " << c.frac[1] << " " << c.frac[2]);
    znt_tm_row r{};
    r.ky = 1024 * 4096;  // luma v: R = G = B = v * 1024 plus the offsets
    r.off_r = c.frac[0] * 4096;
    r.off_g = c.frac[1] * 4096;
    r.off_b = c.frac[2] * 4096;
    std::vector<uint16_t> luma = {0, 5, 17, 40, 62, 63};
    std::vector<uint16_t> zero(3, 0);
    r.luma = luma.data();
    r.cb[0] = r.cb[1] = r.cr[0] = r.cr[1] = zero.data();
    r.width = 6;
    r.wide = fx.wide.data();
    Output o(6, false);
    run(znt_tm_yuv_row_c, r, o);
    int sorted[3] = {c.frac[0], c.frac[1], c.frac[2]};
    std::sort(sorted, sorted + 3);
    int w[4] = {1024 - sorted[2], sorted[2] - sorted[1], sorted[1] - sorted[0], sorted[0]};
    int fields[6][3];
    for (int x = 0; x < 6; x++) {
      int base = luma[x] * far;
      int at[4] = {base, base + step[c.hi], base + far - step[c.lo], base + far};
      for (int k = 0; k < 3; k++) {
        int sum = 0;
        for (int i = 0; i < 4; i++)
          sum += w[i] * static_cast<int>(fx.nodes[static_cast<size_t>(at[i])] >> (10 * k) & 1023);
        fields[x][k] = sum >> 10;
      }
      EXPECT_EQ(o.out[x], std::min((fields[x][0] + 2) >> 2, 255)) << x;
    }
    for (int p = 0; p < 3; p++) {
      EXPECT_EQ(o.cb[p], fields[2 * p][1] + fields[2 * p + 1][1]) << p;
      EXPECT_EQ(o.cr[p], fields[2 * p][2] + fields[2 * p + 1][2]) << p;
    }
  }
}

// swscale's writer for RGBX buffers: limited range's black and white at
// 0 and 255 (white's 65535 reads as 235.9, clipped), grey in between; the
// chroma the mean of the row above's and the row's, the luma the row's own.
TEST(ToneMapKernel, RgbxWriterMixesTwoRowsChroma) {
  auto word = [](int y, int u, int v) { return static_cast<uint32_t>(y | u << 10 | v << 20); };
  znt_tm_writer w;
  znt_tonemap_rgb_writer(AVCOL_SPC_BT709, &w);
  const std::vector<uint32_t> grey = {word(64, 512, 512), word(940, 512, 512), word(943, 512, 512),
                                      word(502, 512, 512)};
  std::vector<uint8_t> out(16);
  znt_tm_rgbx_row_c(grey.data(), grey.data(), 4, &w, out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 128, 128, 128, 255}));
  // Luma 500, chroma from two rows: (600, 400) above (700, 300) gives what
  // (650, 350) in both does; a saturated red above a neutral row clips
  // half as far.
  const std::vector<uint32_t> above = {word(500, 600, 700), word(300, 400, 960)},
                              row = {word(200, 400, 300), word(300, 512, 512)},
                              mean = {word(500, 500, 500), word(300, 456, 736)};
  std::vector<uint32_t> luma_row = {word(500, 400, 300), row[1]};
  std::vector<uint8_t> got(8), want(8);
  znt_tm_rgbx_row_c(above.data(), luma_row.data(), 2, &w, got.data());
  znt_tm_rgbx_row_c(mean.data(), mean.data(), 2, &w, want.data());
  EXPECT_EQ(got, want);
  znt_tm_rgbx_row_c(above.data(), above.data(), 2, &w, want.data());
  EXPECT_EQ(want[4], 255);  // red above: clipped
  EXPECT_LT(got[4], 255);
  EXPECT_GT(got[4], got[6]);
}

TEST(ToneMapKernel, ChromaRowWeighsOneTwoOne) {
  // Pair sums of Cb' and Cr' nodes, which limited range keeps at or below
  // 2 * 240.
  const std::vector<uint16_t> a = {0, 1920, 100, 0}, m = {0, 1920, 200, 1920}, b = {0, 1920, 300, 0};
  std::vector<uint8_t> out(4);
  znt_tm_chroma_row(a.data(), m.data(), b.data(), 4, out.data());
  // (a + 2m + b + 16) / 32: sums of two 8.2 values each.
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 240, 25, 120}));
}

}  // namespace
