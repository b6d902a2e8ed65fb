// The subtitle engine's pure rules, byte for byte: the blend (plain and
// vectorised against a straight reading of the rule), the palette table, the
// time arithmetic, the bitmap mapping and placement, the word copy.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <cmath>
#include <vector>

#include "subtitles/blend.h"
#include "subtitles/rules.h"

namespace {

// The blend rule as written, with plain divisions.
void reference_blend(uint8_t* px, uint8_t cov, uint32_t rgb, uint32_t opacity) {
  uint32_t k = opacity * cov;
  if (k < 255) return;
  uint32_t a = k / 255, ia = 255 - a;
  uint32_t c[3] = {rgb >> 16, (rgb >> 8) & 255, rgb & 255};
  for (int i = 0; i < 3; i++) px[i] = static_cast<uint8_t>(a * c[i] / 255 + ia * px[i] / 255);
  px[3] = static_cast<uint8_t>(a + ia * px[3] / 255);
}

TEST(SubtitleRules, Div255IsExact) {
  for (uint32_t x = 0; x <= 255 * 255; x++) ASSERT_EQ(znt_div255(x), x / 255) << x;
}

// Every vectorised blend this build has, and the one chosen at load time.
// On x86 both the AVX2 loop and its 8-lane fallback are run, whichever the
// CPU gets; a CPU without AVX2 cannot run that loop at all.
struct Span {
  const char* name;
  znt_blend_span_fn fn;
};
std::vector<Span> vector_spans() {
  std::vector<Span> spans{{"8 lanes", znt_blend_span_8}, {"chosen", znt_blend_span}};
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2"))
    spans.push_back({"avx2", znt_blend_span_avx2});
  else
    printf("note: this CPU has no AVX2; its blend is not run here\n");
#endif
#if defined(__ARM_NEON)
  spans.push_back({"neon", znt_blend_span_neon});
#endif
  return spans;
}

TEST(SubtitleRules, BlendChosenForTheCpu) {
#if defined(__ARM_NEON)
  EXPECT_EQ(znt_blend_span_pick(), &znt_blend_span_neon);
#elif defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2"))
    EXPECT_EQ(znt_blend_span_pick(), &znt_blend_span_avx2);
  else
    EXPECT_EQ(znt_blend_span_pick(), &znt_blend_span_8);
#else
  EXPECT_EQ(znt_blend_span_pick(), &znt_blend_span_8);
#endif
}

TEST(SubtitleRules, BlendMatchesTheRuleForEveryCoverageAndOpacity) {
  // One span of all 256 coverages per opacity, over pixels whose bytes vary
  // so that every channel meets many backgrounds.
  std::vector<uint8_t> coverage(256), background(256 * 4), want, got;
  for (int i = 0; i < 256; i++) coverage[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < background.size(); i++) background[i] = static_cast<uint8_t>(i * 67 + 13);
  // White and black take the vector loops' shortcut for colours of channels
  // 0 and 255 only; the third takes the full arithmetic.
  const uint32_t colours[] = {0xFFFFFF, 0x000000, 0x12C3A7};
  const std::vector<Span> spans = vector_spans();
  for (uint32_t rgb : colours) {
    for (uint32_t opacity = 0; opacity < 256; opacity++) {
      want = got = background;
      for (int i = 0; i < 256; i++) reference_blend(&want[i * 4], coverage[i], rgb, opacity);
      znt_blend_span_c(got.data(), coverage.data(), 256, rgb, opacity);
      ASSERT_EQ(got, want) << "plain, opacity " << opacity << " colour " << rgb;
      for (const Span& span : spans) {
        got = background;
        span.fn(got.data(), coverage.data(), 256, rgb, opacity);
        ASSERT_EQ(got, want) << span.name << ", opacity " << opacity << " colour " << rgb;
      }
    }
  }
}

TEST(SubtitleRules, VectorBlendEveryWidthAndOffset) {
  // Widths around the 8- and 16-pixel steps, at every start offset, with
  // sparse coverage so that all-zero and all-full groups are skipped or
  // filled next to blended ones.
  std::vector<uint8_t> coverage(96), background(100 * 4);
  // Zeros, full coverage and partial values, in runs longer than a step.
  for (size_t i = 0; i < coverage.size(); i++)
    coverage[i] = (i / 8) % 3 == 0 ? 0 : (i / 10) % 2 ? 255 : static_cast<uint8_t>(i * 41);
  for (size_t i = 0; i < background.size(); i++) background[i] = static_cast<uint8_t>(i * 29 + 7);
  for (const Span& span : vector_spans()) {
    for (int offset = 0; offset < 4; offset++) {
      for (int n = 0; n <= 70; n++) {
        std::vector<uint8_t> plain = background, vector = background;
        // A colour of any channels, and one of channels 0 and 255 only.
        for (uint32_t rgb : {0x3366CCu, 0xFF00FFu}) {
          for (uint32_t opacity : {200u, 255u}) {
            znt_blend_span_c(plain.data() + offset * 4, coverage.data() + offset, n, rgb, opacity);
            span.fn(vector.data() + offset * 4, coverage.data() + offset, n, rgb, opacity);
            ASSERT_EQ(vector, plain) << span.name << ", offset " << offset << " width " << n << " opacity " << opacity
                                     << " colour " << rgb;
          }
        }
      }
    }
  }
}

TEST(SubtitleRules, OpacityTimesCoverageBelow255LeavesThePixel) {
  uint8_t px[4] = {10, 20, 30, 40};
  const uint8_t one = 1;
  znt_blend_span_c(px, &one, 1, 0xFFFFFF, 254);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
  znt_blend_span(px, &one, 1, 0xFFFFFF, 254);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
  // k = 255: a = 1.
  znt_blend_span_c(px, &one, 1, 0xFFFFFF, 255);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
  uint8_t full[4] = {0, 0, 0, 0};
  const uint8_t all = 255;
  znt_blend_span_c(full, &all, 1, 0xFF8000, 255);
  EXPECT_EQ(std::vector<uint8_t>(full, full + 4), (std::vector<uint8_t>{255, 128, 0, 255}));
}

// An 8 x 6 bitmap inside a wider buffer (stride 48 bytes: 4 spare pixels a
// row) and one spare row, all filled with a marker, so that any write
// outside the bitmap shows.
struct Target {
  static constexpr int W = 8, H = 6, stride = 48;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(stride * (H + 1), 0xEE);
  int32_t box[4] = {0, 0, 0, 0};
  bool outside_untouched() const {
    for (int y = 0; y <= H; y++)
      for (int x = 0; x < stride; x++)
        if ((y == H || x >= W * 4) && bytes[y * stride + x] != 0xEE) return false;
    return true;
  }
  int written() const {
    int n = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W * 4; x += 4) n += bytes[y * stride + x + 3] != 0xEE;
    return n;
  }
};

ASS_Image image(int x, int y, int w, int h, uint32_t color, std::vector<uint8_t>& cov) {
  cov.assign(static_cast<size_t>(w * h), 255);
  ASS_Image i;
  memset(&i, 0, sizeof(i));
  i.w = w, i.h = h, i.stride = w, i.bitmap = cov.data(), i.color = color, i.dst_x = x, i.dst_y = y;
  return i;
}

TEST(SubtitleRules, ImagesAreClippedAtEveryEdge) {
  struct Case {
    int x, y, w, h;
    int32_t box[4];
  } cases[] = {
      {-3, 1, 5, 2, {0, 1, 2, 3}},       // left
      {6, 2, 5, 2, {6, 2, 8, 4}},        // right
      {2, -4, 2, 5, {2, 0, 4, 1}},       // top
      {1, 5, 3, 4, {1, 5, 4, 6}},        // bottom
      {-10, -10, 30, 30, {0, 0, 8, 6}},  // all round
      {8, 0, 2, 2, {0, 0, 0, 0}},        // just beyond the right edge
      {0, -2, 2, 2, {0, 0, 0, 0}},       // just above
      {-2147483647, 0, 4, 4, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    Target t;
    std::vector<uint8_t> cov;
    ASS_Image i = image(c.x, c.y, c.w, c.h, 0xFFFFFF00, cov);
    znt_blend_image(t.bytes.data(), Target::W, Target::H, Target::stride, &i, t.box);
    EXPECT_EQ(std::vector<int32_t>(t.box, t.box + 4), std::vector<int32_t>(c.box, c.box + 4));
    EXPECT_EQ(t.written(), (c.box[2] - c.box[0]) * (c.box[3] - c.box[1]));
    EXPECT_TRUE(t.outside_untouched());
  }
}

TEST(SubtitleRules, TransparentImageStillEntersTheBounds) {
  Target t;
  std::vector<uint8_t> cov;
  ASS_Image i = image(2, 3, 3, 2, 0xFF0000FF, cov);  // transparency 255
  znt_blend_image(t.bytes.data(), Target::W, Target::H, Target::stride, &i, t.box);
  EXPECT_EQ(t.written(), 0);
  EXPECT_EQ(std::vector<int32_t>(t.box, t.box + 4), (std::vector<int32_t>{2, 3, 5, 5}));
  // A second image widens the box; an empty one is skipped whole.
  ASS_Image j = image(0, 0, 1, 1, 0xFF000000, cov);
  znt_blend_image(t.bytes.data(), Target::W, Target::H, Target::stride, &j, t.box);
  ASS_Image empty = image(7, 5, 0, 4, 0xFF000000, cov);
  znt_blend_image(t.bytes.data(), Target::W, Target::H, Target::stride, &empty, t.box);
  EXPECT_EQ(std::vector<int32_t>(t.box, t.box + 4), (std::vector<int32_t>{0, 0, 5, 5}));
}

TEST(SubtitleRules, DrawnPictureIsAClearThenEveryImageInOrder) {
  // A bitmap tall enough for several bands of rows (its rows padded past
  // the width), overlapping images of varied coverage that cross band edges
  // and the bitmap's edges, a transparent one and empty ones; the bitmap
  // starts with leftovers everywhere, padding included.
  constexpr int W = 40, H = 1100, stride = 176;
  struct Img {
    int x, y, w, h;
    uint32_t color;
  };
  const std::vector<std::vector<Img>> lists = {
      {{-5, 30, 30, 700, 0x20406000},
       {10, 300, 30, 500, 0xFFFFFF40},
       {3, 350, 20, 100, 0x000000FF},
       {20, 1050, 40, 90, 0x80808000},
       {0, 0, 0, 5, 0x00000000},
       {38, -20, 10, 400, 0x12345600}},
      {{5, 5, 10, 10, 0xFFFFFF00}},    // one small image
      {{50, 10, 10, 10, 0xFFFFFF00}},  // nothing visible: a plain clear
  };
  for (const auto& list : lists) {
    std::vector<std::vector<uint8_t>> coverage;
    std::vector<ASS_Image> images;
    for (const Img& m : list) {
      std::vector<uint8_t> c(static_cast<size_t>(m.w > 0 && m.h > 0 ? m.w * m.h : 1));
      for (size_t i = 0; i < c.size(); i++) c[i] = static_cast<uint8_t>(i % 7 == 0 ? 0 : i % 5 == 0 ? 255 : i * 37);
      coverage.push_back(std::move(c));
      ASS_Image i;
      memset(&i, 0, sizeof(i));
      i.w = m.w, i.h = m.h, i.stride = m.w, i.color = m.color, i.dst_x = m.x, i.dst_y = m.y;
      images.push_back(i);
    }
    for (size_t i = 0; i < images.size(); i++) {
      images[i].bitmap = coverage[i].data();
      images[i].next = i + 1 < images.size() ? &images[i + 1] : nullptr;
    }
    std::vector<uint8_t> want(static_cast<size_t>(stride) * H), got(want.size());
    for (size_t i = 0; i < got.size(); i++) got[i] = static_cast<uint8_t>(i * 13 + 5);
    int32_t want_box[4] = {0, 0, 0, 0}, got_box[4] = {0, 0, 0, 0};
    for (const ASS_Image& i : images) znt_blend_image(want.data(), W, H, stride, &i, want_box);
    znt_draw_images(got.data(), W, H, stride, images.data(), got_box);
    SCOPED_TRACE(testing::Message() << images.size() << " images");
    EXPECT_EQ(got, want);
    EXPECT_EQ(std::vector<int32_t>(got_box, got_box + 4), std::vector<int32_t>(want_box, want_box + 4));
  }
}

TEST(SubtitleRules, PaletteTable) {
  uint32_t palette[256];
  for (int j = 0; j < 256; j++) palette[j] = 0xFF101010u + static_cast<uint32_t>(j);
  palette[0] = 0x80FF8040;  // half alpha: premultiplied, channels swapped to R, G, B, A bytes
  palette[1] = 0x00FFFFFF;  // alpha 0: transparent whatever the colour
  palette[2] = 0xFF0000FF;
  uint32_t table[256];
  znt_palette_table(palette, 4, table);
  uint8_t bytes[4];
  memcpy(bytes, &table[0], 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{128, 64, 32, 128}));
  EXPECT_EQ(table[1], 0u);
  memcpy(bytes, &table[2], 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(table[3], 0xFF131010u);  // 0xFF101013: blue 0x13 moves to the third byte
  for (int j = 4; j < 256; j++) ASSERT_EQ(table[j], 0u) << j;
  // No colour count: all 256 entries are taken (0xFF10110F: R 0x10, G 0x11, B 0x0F).
  znt_palette_table(palette, 0, table);
  EXPECT_EQ(table[255], 0xFF0F1110u);
}

TEST(SubtitleRules, Times) {
  const int64_t open = INT64_MAX;
  struct Case {
    int64_t pts_us, duration_us;
    uint32_t start_display, end_display;
    int64_t start, end;
  } cases[] = {
      {AV_NOPTS_VALUE, 0, 300, 2000, 300, 2000},  // no time: base 0
      {-1500, 0, 0, 1000, -1, 999},               // truncation toward zero
      {-999, 0, 0, 1000, 0, 1000},
      {10000000, 2500000, 0, 7000, 10000, 12500},  // a duration wins over end_display
      {10000000, 2500000, 100, 0, 10100, 12500},
      {10000000, 999, 0, 7000, 10000, 10000},  // under a millisecond, still a duration
      {10000000, 0, 0, 0, 10000, open},        // open-ended
      {10000000, -5, 0, 0xFFFFFFFF, 10000, open},
      {10000000, 0, 0, 4000, 10000, 14000},
      {0, 0, 0xFFFFFFF0, 0xFFFFFFFE, 0xFFFFFFF0, 0xFFFFFFFE},  // unsigned display times
  };
  for (const Case& c : cases) {
    int64_t start = 0, end = 0;
    znt_subtitle_times(c.pts_us, c.duration_us, c.start_display, c.end_display, &start, &end);
    EXPECT_EQ(start, c.start) << c.pts_us << " " << c.duration_us;
    EXPECT_EQ(end, c.end) << c.pts_us << " " << c.duration_us;
  }
  EXPECT_EQ(znt_text_duration(10000, open), 5000);
  EXPECT_EQ(znt_text_duration(10000, 12500), 2500);
}

TEST(SubtitleRules, Mapping) {
  struct Case {
    int32_t W, H, tw, th, vx, vy, vw, vh, sw, sh;
    double sx, sy, ox, oy;
  } cases[] = {
      // Fitted: 720x576 on 1280x720 is pillar-boxed, 1920x1080 shrinks.
      {1280, 720, 720, 576, 0, 0, 0, 0, 0, 0, 1.25, 1.25, 190, 0},
      {1280, 720, 1920, 1080, 0, 0, 0, 0, 0, 0, 2.0 / 3, 2.0 / 3, 0, 0},
      {1280, 1000, 1280, 720, 0, 0, 0, 0, 0, 0, 1, 1, 0, 140},           // letter-boxed
      {1300, 720, 1280, 720, 0, 0, 0, 0, 0, 0, 1300.0 / 1280, 1, 0, 0},  // within 2 %: stretched
      {1280, 720, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0},                   // no track size
      {1280, 720, 640, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0},                 // no height: sy = sx
      // Placed: the track is the video's own picture.
      {1280, 720, 720, 576, 160, 90, 960, 540, 720, 576, 960.0 / 720, 540.0 / 576, 160, 90},
      // A different source size is not the video's picture: fitted.
      {1280, 720, 720, 576, 160, 90, 960, 540, 720, 480, 1.25, 1.25, 190, 0},
      // Zero sizes never divide by zero.
      {1280, 720, 0, 0, 10, 20, 640, 360, 0, 0, 1, 1, 0, 0},
      {0, 720, 720, 576, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1280, 0, 720, 576, 160, 90, 960, 540, 720, 576, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tw << "x" << c.th << " on " << c.W << "x" << c.H << " video " << c.vw);
    znt_mapping m = znt_bitmap_mapping(c.W, c.H, c.tw, c.th, c.vx, c.vy, c.vw, c.vh, c.sw, c.sh);
    EXPECT_DOUBLE_EQ(m.sx, c.sx);
    EXPECT_DOUBLE_EQ(m.sy, c.sy);
    EXPECT_DOUBLE_EQ(m.ox, c.ox);
    EXPECT_DOUBLE_EQ(m.oy, c.oy);
  }
}

TEST(SubtitleRules, Placement) {
  const znt_mapping identity{1, 1, 0, 0};
  struct Case {
    znt_mapping m;
    int32_t x, y, w, h;
    double g;
    double left, top, dw, dh;
    int32_t x0, y0, x1, y1;
  } cases[] = {
      {identity, 100, 600, 400, 100, 1.0, 100, 600, 400, 100, 100, 600, 500, 700},
      // Font scale 0.8 about the middle of the bottom edge.
      {identity, 100, 600, 400, 100, 0.8, 140, 620, 320, 80, 140, 620, 460, 700},
      {identity, 100, 600, 400, 100, 1.5, 0, 550, 600, 150, 0, 550, 600, 700},
      // Taller than the bitmap: from row 0, cut at H.
      {identity, 10, 50, 20, 1000, 1.0, 10, 0, 20, 1000, 10, 0, 30, 720},
      // Below the bottom: pushed up; no horizontal adjustment.
      {identity, 1270, 700, 20, 40, 1.0, 1270, 680, 20, 40, 1270, 680, 1280, 720},
      {identity, -5, 0, 10, 10, 1.0, -5, 0, 10, 10, 0, 0, 5, 10},
      // Fractions truncate toward zero.
      {{1.25, 1.25, 190, 0}, 1, 1, 3, 3, 1.0, 191.25, 1.25, 3.75, 3.75, 191, 1, 195, 5},
      // Absurd positions land nowhere.
      {{1.25, 1.25, 190, 0}, 2147483647, 0, 10, 10, 1.0, 190 + 2147483647 * 1.25, 0, 12.5, 12.5, 1280, 0, 1280, 12},
      {identity, -2147483647, 0, 10, 10, 1.0, -2147483647.0, 0, 10, 10, 0, 0, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h << " g " << c.g);
    znt_placement p = znt_place_rect(c.m, c.x, c.y, c.w, c.h, c.g, 1280, 720);
    EXPECT_DOUBLE_EQ(p.left, c.left);
    EXPECT_DOUBLE_EQ(p.top, c.top);
    EXPECT_DOUBLE_EQ(p.dw, c.dw);
    EXPECT_DOUBLE_EQ(p.dh, c.dh);
    EXPECT_EQ(std::vector<int32_t>({p.x0, p.y0, p.x1, p.y1}), std::vector<int32_t>({c.x0, c.y0, c.x1, c.y1}));
  }
  // A mapping that is not a number draws nothing.
  znt_placement p = znt_place_rect({NAN, NAN, 0, 0}, 1, 1, 2, 2, 1.0, 1280, 720);
  EXPECT_FALSE(p.x0 < p.x1 && p.y0 < p.y1);
}

TEST(SubtitleRules, WordCopyIsNearestNeighbourAndSkipsTransparentWords) {
  // 2x2 source, one transparent word, drawn at twice its size from (1, 1)
  // onto an 8x6 target over a marker.
  uint32_t src[4] = {0x11111111, 0, 0x33333333, 0x44444444};
  znt_bitmap_rect r{0, 0, 2, 2, src};
  Target t;
  znt_placement p = znt_place_rect({2, 2, 1, 1}, 0, 0, 2, 2, 1.0, Target::W, Target::H);
  ASSERT_EQ(std::vector<int32_t>({p.x0, p.y0, p.x1, p.y1}), std::vector<int32_t>({1, 1, 5, 5}));
  znt_draw_rect(t.bytes.data(), Target::stride, r, p, false);
  const uint32_t marker = 0xEEEEEEEE;
  const uint32_t want[6][8] = {
      {marker, marker, marker, marker, marker, marker, marker, marker},
      {marker, 0x11111111, 0x11111111, marker, marker, marker, marker, marker},
      {marker, 0x11111111, 0x11111111, marker, marker, marker, marker, marker},
      {marker, 0x33333333, 0x33333333, 0x44444444, 0x44444444, marker, marker, marker},
      {marker, 0x33333333, 0x33333333, 0x44444444, 0x44444444, marker, marker, marker},
      {marker, marker, marker, marker, marker, marker, marker, marker},
  };
  for (int y = 0; y < Target::H; y++)
    for (int x = 0; x < Target::W; x++) {
      uint32_t v;
      memcpy(&v, &t.bytes[y * Target::stride + x * 4], 4);
      EXPECT_EQ(v, want[y][x]) << x << "," << y;
    }
  EXPECT_TRUE(t.outside_untouched());

  // Taller than the target: squeezed rows start at 0 and end at H.
  Target tall;
  uint32_t column[3] = {0x01010101, 0x02020202, 0x03030303};
  znt_bitmap_rect c{0, 0, 1, 3, column};
  p = znt_place_rect({1, 4, 0, 0}, 0, 0, 1, 3, 1.0, Target::W, Target::H);
  ASSERT_EQ(std::vector<int32_t>({p.x0, p.y0, p.x1, p.y1}), std::vector<int32_t>({0, 0, 1, 6}));
  znt_draw_rect(tall.bytes.data(), Target::stride, c, p, false);
  for (int y = 0; y < Target::H; y++) EXPECT_EQ(tall.bytes[y * Target::stride], y / 4 + 1) << y;
  EXPECT_TRUE(tall.outside_untouched());
}

// The word copy as the rule reads, pixel by pixel, onto a cleared bitmap.
void reference_draw(std::vector<uint8_t>& bytes, int32_t stride, const znt_bitmap_rect& r, const znt_placement& p) {
  for (int32_t y = p.y0; y < p.y1; y++) {
    double fy = (y - p.top) * r.h / p.dh;
    if (!(fy > -1.0 && fy < r.h)) continue;
    for (int32_t x = p.x0; x < p.x1; x++) {
      double fx = (x - p.left) * r.w / p.dw;
      if (!(fx > -1.0 && fx < r.w)) continue;
      uint32_t v = r.pixels[static_cast<int32_t>(fy) * r.w + static_cast<int32_t>(fx)];
      if (v) memcpy(&bytes[static_cast<size_t>(y * stride + x * 4)], &v, 4);
    }
  }
}

TEST(SubtitleRules, FirstRectangleDrawnOpaqueGivesTheClearedBytes) {
  // Rectangles with transparent holes, scaled up, down (rows and columns
  // skipped) and by fractions, overlapping and cut at the edges, onto a
  // 2000x40 bitmap (wider than one chunk of columns) with spare row bytes.
  const int32_t W = 2000, H = 40, stride = W * 4 + 12;
  std::vector<std::vector<uint32_t>> sources;
  auto rect = [&](int32_t w, int32_t h) {
    sources.emplace_back(static_cast<size_t>(w * h));
    for (int32_t i = 0; i < w * h; i++) sources.back()[i] = i % 7 == 3 ? 0 : 0x01000000u * (i % 250 + 1) + i;
    return znt_bitmap_rect{0, 0, w, h, sources.back().data()};
  };
  struct Case {
    znt_mapping m;
    int32_t x, y, w, h;
  } cases[] = {
      {{1, 1, 0, 0}, 3, 2, 1500, 20},       {{2.5, 0.5, 0.3, 0.7}, 0, 0, 900, 60},
      {{0.3, 0.2, 1.5, 0}, 10, 0, 700, 90}, {{1.3, 1.7, -40, -5}, 0, 0, 1600, 30},
      {{1, 1, 0, 0}, 1990, 35, 20, 20},     {{7, 7, 0.5, 0.5}, 1, 1, 3, 3},
  };
  for (int first = 0; first < 6; first++) {
    SCOPED_TRACE(first);
    sources.clear();
    sources.reserve(6);
    std::vector<uint8_t> want(static_cast<size_t>(stride * H), 0), got(static_cast<size_t>(stride * H), 0xEE);
    std::vector<std::pair<znt_bitmap_rect, znt_placement>> drawn;
    for (int k = 0; k < 3; k++) {
      const Case& c = cases[(first + k) % 6];
      znt_bitmap_rect r = rect(c.w, c.h);
      drawn.emplace_back(r, znt_place_rect(c.m, c.x, c.y, c.w, c.h, 1.0, W, H));
      ASSERT_LT(drawn.back().second.x0, drawn.back().second.x1);
    }
    for (auto& [r, p] : drawn) reference_draw(want, stride, r, p);
    znt_clear_around(got.data(), H, stride, drawn[0].second);
    for (size_t k = 0; k < drawn.size(); k++)
      znt_draw_rect(got.data(), stride, drawn[k].first, drawn[k].second, k == 0);
    ASSERT_EQ(got, want);
  }
}

}  // namespace
