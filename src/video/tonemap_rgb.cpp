// RGBX buffers through the table: swscale's last pass, from the 16-bit RGB
// its 3D table gives into 8-bit RGB, split into its reader (folded into the
// table's nodes) and its writer (a row of its own).
//
// That pass reads each pixel as Y', Cb', Cr' with BT.601's weights in
// limited range (its default matrix, which RGB pictures get), whatever the
// picture's matrix, takes each row's Cb' and Cr' as the mean of that row's
// and the row above's (the first row its own), and writes R, G, B with the
// source picture's matrix (the pass is told the picture's), clipped: a
// BT.2020 or BT.709 picture's saturated colours come out up to 22 steps
// beyond 0..255 before the clip, and a colour edge mixes two rows' chroma.
// Found by impulses through swscale's graph and held against FFmpeg's own
// program (tests/jvm/video_tonemap_test.cpp).
#include <math.h>
#include <stdint.h>

extern "C" {
#include <libavutil/common.h>
#include <libswscale/swscale.h>
}

#include "tonemap_kernel.h"
#include "tonemap_lut.h"

namespace {

// swscale's roundToInt16 of a 16.16 value.
int round16(int64_t v) { return static_cast<int>((v + (1 << 15)) >> 16); }

}  // namespace

void znt_tonemap_rgb_nodes(const znt_tonemap_lut* lut, uint32_t* nodes) {
  // The reader's weights: 15 fractional bits, as swscale hard-codes them
  // for its default table.
  constexpr double s = 1 << 15;
  const int ry = static_cast<int>(0.299 * 219 / 255 * s + 0.5), gy = static_cast<int>(0.587 * 219 / 255 * s + 0.5),
            by = static_cast<int>(0.114 * 219 / 255 * s + 0.5);
  const int ru = -static_cast<int>(0.169 * 224 / 255 * s + 0.5), gu = -static_cast<int>(0.331 * 224 / 255 * s + 0.5),
            bu = static_cast<int>(0.500 * 224 / 255 * s + 0.5);
  const int rv = static_cast<int>(0.500 * 224 / 255 * s + 0.5), gv = -static_cast<int>(0.419 * 224 / 255 * s + 0.5),
            bv = -static_cast<int>(0.081 * 224 / 255 * s + 0.5);
  // Its 16-bit samples (full scale at 65535 * 255 / 256) as 8.2 fields.
  auto node = [](int v16) { return static_cast<uint32_t>(av_clip((v16 + 32) >> 6, 0, 1023)); };
  for (int i = 0; i < ZNT_TM_ENTRIES; i++) {
    int r = lut->rgb[3 * i], g = lut->rgb[3 * i + 1], b = lut->rgb[3 * i + 2];
    int y = (ry * r + gy * g + by * b + (0x2001 << 14)) >> 15;
    int u = (ru * r + gu * g + bu * b + (0x10001 << 14)) >> 15;
    int v = (rv * r + gv * g + bv * b + (0x10001 << 14)) >> 15;
    nodes[i] = node(y) | node(u) << 10 | node(v) << 20;
  }
}

void znt_tonemap_rgb_writer(int matrix, znt_tm_writer* w) {
  // The writer's coefficients (13 fractional bits) as swscale derives them
  // for limited range; its sum for one channel, with Y' and the chroma as
  // 8.2 fields and the two rows' chroma summed, divided by 64 (exactly:
  // every term is a multiple of it), so the byte is the sum >> 16.
  const int* c = sws_getCoefficients(matrix);
  int64_t cy = (int64_t{1} << 16) * 255 / 219;
  int y_coeff = round16(cy * 8192), y_offset = round16((int64_t{16} << 16) * 512);
  int v2r = round16(int64_t{c[0]} * 8192), u2b = round16(int64_t{c[1]} * 8192);
  int u2g = round16(-int64_t{c[2]} * 8192), v2g = round16(-int64_t{c[3]} * 8192);
  w->ky = 2 * y_coeff;
  w->kr = v2r;
  w->kgu = u2g;
  w->kgv = v2g;
  w->kb = u2b;
  int base = (1 << 15) - y_offset / 64 * y_coeff;
  w->off_r = base - 1024 * v2r;
  w->off_g = base - 1024 * (u2g + v2g);
  w->off_b = base - 1024 * u2b;
}
