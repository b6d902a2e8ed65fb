// Presentation for an HDR screen over the core, on every architecture (the
// check against FFmpeg's program is tests/jvm/video_hdr_screen_test.cpp,
// which has the reference build only on x86): which pictures go out as HDR,
// and the 10-bit words against the BT.2020 matrix computed here in floating
// point, on a memory window of the host stand-in.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <array>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include "host_window.h"
#include "video/hdr_screen.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace {

TEST(HdrScreenRules, WhichPicturesGoOutAsHdr) {
  const struct {
    AVColorTransferCharacteristic trc;
    AVColorPrimaries primaries;
    AVColorSpace space;
    int32_t dataspace;
  } cases[] = {
      {AVCOL_TRC_SMPTE2084, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL, WINDOW_DATASPACE_BT2020_PQ},
      {AVCOL_TRC_ARIB_STD_B67, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL, WINDOW_DATASPACE_BT2020_HLG},
      // The transfer decides; the primaries are converted to BT.2020.
      {AVCOL_TRC_SMPTE2084, AVCOL_PRI_BT709, AVCOL_SPC_BT709, WINDOW_DATASPACE_BT2020_PQ},
      // SDR, wide gamut or not: drawn as on any screen.
      {AVCOL_TRC_BT2020_10, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL, 0},
      {AVCOL_TRC_BT709, AVCOL_PRI_BT709, AVCOL_SPC_BT709, 0},
      {AVCOL_TRC_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, 0},
      // Dolby Vision profile 5: no HDR10 base layer.
      {AVCOL_TRC_SMPTE2084, AVCOL_PRI_BT2020, AVCOL_SPC_IPT_C2, 0},
  };
  for (const auto& c : cases) {
    AVFrame* f = av_frame_alloc();
    f->color_trc = c.trc;
    f->color_primaries = c.primaries;
    f->colorspace = c.space;
    EXPECT_EQ(znt_hdr_dataspace(f), c.dataspace)
        << av_color_transfer_name(c.trc) << " " << av_color_space_name(c.space);
    av_frame_free(&f);
  }
}

// A 10-bit 4:4:4 picture (no chroma to interpolate), limited range, PQ,
// BT.2020: each row one (Y', Cb, Cr) of `samples`, with mastering display
// metadata that must not change a code value.
AVFrame* picture(const std::vector<std::array<int, 3>>& samples) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV444P10;
  f->width = 16;
  f->height = static_cast<int>(samples.size());
  f->color_trc = AVCOL_TRC_SMPTE2084;
  f->color_primaries = AVCOL_PRI_BT2020;
  f->colorspace = AVCOL_SPC_BT2020_NCL;
  f->color_range = AVCOL_RANGE_MPEG;
  EXPECT_EQ(av_frame_get_buffer(f, 0), 0);
  for (int y = 0; y < f->height; y++)
    for (int p = 0; p < 3; p++) {
      auto* row = reinterpret_cast<uint16_t*>(f->data[p] + y * f->linesize[p]);
      for (int x = 0; x < f->width; x++) row[x] = static_cast<uint16_t>(samples[y][p]);
    }
  AVMasteringDisplayMetadata* m = av_mastering_display_metadata_create_side_data(f);
  m->has_luminance = 1;
  m->max_luminance = {1000, 1};
  m->min_luminance = {5, 1000};
  return f;
}

// R, G and B as 10-bit full-range code values of limited-range BT.2020
// non-constant-luminance Y'CbCr, clipped.
std::array<int, 3> bt2020_rgb(const std::array<int, 3>& s) {
  const double kr = 0.2627, kb = 0.0593, kg = 1 - kr - kb;
  double y = (s[0] - 64) / 876.0, cb = (s[1] - 512) / 896.0, cr = (s[2] - 512) / 896.0;
  double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb, g = (y - kr * r - kb * b) / kg;
  std::array<int, 3> out;
  const double rgb[3] = {r, g, b};
  for (int i = 0; i < 3; i++) out[i] = static_cast<int>(lround(fmin(fmax(rgb[i], 0), 1) * 1023));
  return out;
}

TEST(HdrScreen, TenBitWordsAreTheBt2020MatrixInFullRange) {
  // Black, white, grey, the limits past black and white, saturated
  // primaries and mixed colours.
  const std::vector<std::array<int, 3>> samples = {
      {64, 512, 512},  {940, 512, 512}, {502, 512, 512}, {4, 512, 512},  {1019, 512, 512}, {300, 400, 900},
      {600, 200, 300}, {700, 800, 100}, {450, 960, 64},  {512, 64, 960}, {800, 600, 650},  {100, 520, 500},
  };
  znt_video_codec* v = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
  ASSERT_EQ(znt_video_screen(v, ZNT_DISPLAY_HDR), 0);
  // The stand-in's call, found by its name as on a device.
  ASSERT_NE(v->hdr_screen->set_dataspace, nullptr);
  ANativeWindow* w = host_memory_window(16, 12);
  znt_video_attach(v, w, nullptr);
  AVFrame* f = picture(samples);
  // Twice: the second time as an interlaced picture, drawn whole the same.
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass ? "flagged interlaced" : "progressive");
    if (pass) f->flags |= AV_FRAME_FLAG_INTERLACED;
    ASSERT_EQ(znt_video_render(v, f), ZNT_DRAWN_HDR);
    ANativeWindow_Buffer b;
    const uint8_t* bytes = host_window_posted(w, &b);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(b.format, WINDOW_FORMAT_RGBA_1010102);
    EXPECT_EQ(host_window_posted_dataspace(w), WINDOW_DATASPACE_BT2020_PQ);
    int worst = 0;
    for (int y = 0; y < f->height; y++) {
      std::array<int, 3> want = bt2020_rgb(samples[y]);
      for (int x = 0; x < f->width; x++) {
        uint32_t word;
        memcpy(&word, bytes + (static_cast<size_t>(y) * b.stride + x) * 4, 4);
        ASSERT_EQ(word >> 30, 3u) << "opaque";
        for (int c = 0; c < 3; c++) {
          int got = static_cast<int>(word >> (10 * c) & 1023);
          worst = std::max(worst, abs(got - want[c]));
          // swscale's fixed-point matrix (x86 and NEON alike) rounds its
          // coefficients and sums: up to two code values off the exact
          // figure (limited-range black comes out as 2 and white as 1022,
          // in FFmpeg's own program too).
          ASSERT_LE(abs(got - want[c]), 2) << "row " << y << " channel " << c << ": " << got << " != " << want[c];
        }
      }
    }
    RecordProperty(pass ? "worst_interlaced" : "worst", worst);
  }
  // The dataspace was set once, for the first picture.
  EXPECT_EQ(host_window_dataspace_calls(w), 1);
  EXPECT_EQ(host_window_overruns(w), 0);
  av_frame_free(&f);
  znt_video_free(v);
}

TEST(HdrScreen, TheWindowsOwnDataspaceIsPutBackOnAWindowThatRefusesHdr) {
  // PQ taken for an HDR picture, then the window refuses dataspaces: the
  // window's own still goes back for an SDR picture and when the window is
  // let go, so neither an SDR picture nor whoever draws next gets PQ.
  znt_video_codec* v = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
  ASSERT_EQ(znt_video_screen(v, ZNT_DISPLAY_HDR), 0);
  AVFrame* pq = picture({{64, 512, 512}, {940, 512, 512}});
  AVFrame* sdr = av_frame_clone(pq);
  sdr->color_trc = AVCOL_TRC_BT709;
  host_window_steering refuse{};
  refuse.refuse_dataspace = 1;
  for (bool unbind : {false, true}) {
    SCOPED_TRACE(unbind ? "let go" : "an SDR picture");
    ANativeWindow* w = host_memory_window(16, 2);
    ANativeWindow_acquire(w);
    znt_video_attach(v, w, nullptr);
    ASSERT_EQ(znt_video_render(v, pq), ZNT_DRAWN_HDR);
    EXPECT_EQ(host_window_posted_dataspace(w), WINDOW_DATASPACE_BT2020_PQ);
    host_window_steer(w, &refuse);
    if (!unbind) {
      ASSERT_EQ(znt_video_render(v, sdr), 1);
      EXPECT_EQ(host_window_posted_dataspace(w), 0);
    }
    znt_video_detach(v);
    EXPECT_EQ(host_window_dataspace(w), 0);
    EXPECT_EQ(host_window_dataspace_calls(w), 2) << "PQ, then the window's own once";
    ANativeWindow_release(w);
  }
  av_frame_free(&sdr);
  av_frame_free(&pq);
  znt_video_free(v);
}

}  // namespace
