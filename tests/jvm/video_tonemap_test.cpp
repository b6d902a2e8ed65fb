// Tone mapping for an SDR screen (VideoCodec.nDisplay), checked picture by
// picture against FFmpeg's own `ffmpeg` program converting the same file
// with its scale filter: perceptual intent, BT.709 primaries, transfer and
// matrix, limited range for YV12 and full-range RGB for RGBX (told the
// pictures' chroma location, which its scale filter otherwise leaves out):
// YV12 and RGBX pictures (drawn through a table of swscale's mapping)
// within one step, HDR10+ pictures (swscale's frame API) byte for byte. The
// pictures the engine draws come from a plain FFmpeg decode in this test and
// reach presentation through the native methods, onto the stand-in Surface.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "video_frames.h"

namespace {

constexpr int kYv12 = ZNT_HAL_PIXEL_FORMAT_YV12;
constexpr int kRgbx = WINDOW_FORMAT_RGBX_8888;

// The reference: FFmpeg's program converting the file, raw YUV 4:2:0
// pictures out, each plane's rows tight; with `rgb_siting` (the chroma
// location of the decoded pictures), full-range RGB with the fourth byte of
// each pixel zeroed. The scale filter puts its own chroma location (by
// default none) in place of the frame's, so for RGB, where the siting of the
// chroma samples decides the colours at every edge, it is told the frame's,
// which the engine passes on. For YUV out the siting cancels out.
std::vector<std::vector<uint8_t>> reference(const std::string& path, int width, int height,
                                            const char* rgb_siting = nullptr) {
  std::string filter =
      rgb_siting ? "scale=flags=bilinear:intent=perceptual:out_primaries=bt709:out_transfer=bt709:out_range=pc:"
                   "in_chroma_loc=" +
                       std::string(rgb_siting) + ",format=rgb0"
                 : "scale=flags=bilinear:intent=perceptual:out_primaries=bt709:out_transfer=bt709:"
                   "out_color_matrix=bt709:out_range=tv,format=yuv420p";
  size_t size =
      rgb_siting ? static_cast<size_t>(width) * height * 4
                 : static_cast<size_t>(width) * height + 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  std::vector<std::vector<uint8_t>> out = ffmpeg_pictures(path, filter, size);
  if (rgb_siting)
    for (std::vector<uint8_t>& picture : out)
      for (size_t i = 3; i < size; i += 4) picture[i] = 0;
  return out;
}

// Whether a tone-mapped YV12 picture (laid out as the reference's) is within
// the engine's tolerance of the reference's: a mean difference of at most 1
// and none above 4 in each of the Y, U and V planes, so that the table's
// interpolation and rounding pass and a wrong siting, matrix or curve does
// not. "" when it is.
// One plane or channel of `got` against `want`: the bytes from `start`,
// `count` of them `step` apart. "" when within the tolerance, else what
// is off.
std::string within_bytes(const char* name, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                         size_t start, size_t count, size_t step = 1) {
  double sum = 0;
  int worst = 0;
  size_t worst_at = 0;
  for (size_t i = start; i < start + count * step; i += step) {
    int d = abs(got[i] - want[i]);
    sum += d;
    if (d > worst) worst = d, worst_at = i;
  }
  double mean = sum / static_cast<double>(count);
  if (mean <= 1.0 && worst <= 4) return "";
  return std::string(name) + ": mean " + std::to_string(mean) + ", " + std::to_string(worst) + " at byte " +
         std::to_string(worst_at) + "; ";
}

std::string within(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int width, int height) {
  if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  size_t pixels = static_cast<size_t>(width) * height,
         chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  return within_bytes("Y", got, want, 0, pixels) + within_bytes("U", got, want, pixels, chroma) +
         within_bytes("V", got, want, pixels + chroma, chroma);
}

// The same for an RGBX picture (the fourth bytes zeroed in both), channel
// by channel.
std::string within_rgb(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  size_t pixels = got.size() / 4;
  return within_bytes("R", got, want, 0, pixels, 4) + within_bytes("G", got, want, 1, pixels, 4) +
         within_bytes("B", got, want, 2, pixels, 4) + within_bytes("X", got, want, 3, pixels, 4);
}

TEST(VideoToneMap, EveryPictureIsFfmpegsOwnConversion) {
  if (!have_reference()) GTEST_SKIP() << "no reference ffmpeg program in this build";
  const struct {
    const char* media;
    const char* what;
  } cases[] = {
      {"hdr10.mkv", "HDR10, mastering display and content light level"},
      {"hdr10-bare.mkv", "HDR10 without metadata"},
      {"hdr10plus.mkv", "HDR10+, the metadata changing from picture to picture"},
      {"hlg.mkv", "HLG"},
      {"bt2020-8bit.mkv", "8-bit BT.2020 SDR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.media) + ": " + c.what);
    Decoded d(test_media(c.media));
    ASSERT_EQ(d.frames.size(), 5u);
    int w = d.frames[0]->width, h = d.frames[0]->height;
    std::vector<std::vector<uint8_t>> want = reference(test_media(c.media), w, h);
    ASSERT_EQ(want.size(), d.frames.size());
    const char* siting = av_chroma_location_name(d.frames[0]->chroma_location);
    ASSERT_NE(siting, nullptr);
    std::vector<std::vector<uint8_t>> want_rgb = reference(test_media(c.media), w, h, siting);
    ASSERT_EQ(want_rgb.size(), d.frames.size());
    Presenter p(d.par);
    ASSERT_EQ(p.display(1), 0);
    Surface s, rgbx(kRgbx);
    // Every picture into one window, then into the other: swscale sets its
    // tables up once per destination format.
    for (size_t i = 0; i < d.frames.size(); i++) {
      ASSERT_EQ(p.render(d.handle(i), s), 2) << "picture " << i;
      ASSERT_EQ(s.get("postedFormat"), kYv12);
      EXPECT_EQ(within(s.picture(w, h), want[i], w, h), "") << "picture " << i;
    }
    for (size_t i = 0; i < d.frames.size(); i++) {
      ASSERT_EQ(p.render(d.handle(i), rgbx), 2) << "picture " << i;
      ASSERT_EQ(rgbx.get("postedFormat"), kRgbx);
      // Static metadata through the table, within the tolerance; HDR10+
      // through swscale's frame API, byte for byte.
      if (std::string(c.media) == "hdr10plus.mkv")
        EXPECT_EQ(difference(rgbx.picture(w, h), want_rgb[i]), "") << "RGBX picture " << i;
      else
        EXPECT_EQ(within_rgb(rgbx.picture(w, h), want_rgb[i]), "") << "RGBX picture " << i;
    }
    EXPECT_EQ(s.get("overruns"), 0);
    EXPECT_EQ(rgbx.get("overruns"), 0);
  }
}

TEST(VideoToneMap, SdrPicturesAndTheDefaultAreTodaysBytes) {
  // BT.709 pictures on an SDR screen, and HDR pictures with the screen never
  // named or named as-is again: byte for byte what a decoder that was never
  // told draws, with result 1.
  for (const char* media : {"bt709.mkv", "h264.mkv", "hdr10.mkv"}) {
    SCOPED_TRACE(media);
    Decoded d(test_media(media));
    ASSERT_GE(d.frames.size(), 3u);
    int w = d.frames[0]->width, h = d.frames[0]->height;
    Presenter plain(d.par), sdr(d.par), back(d.par);
    ASSERT_EQ(back.display(1), 0);
    ASSERT_EQ(back.display(0), 0);
    bool hdr = std::string(media) == "hdr10.mkv";
    if (!hdr) {
      ASSERT_EQ(sdr.display(1), 0);
    }
    Surface a, b, c;
    for (size_t i = 0; i < 3; i++) {
      ASSERT_EQ(plain.render(d.handle(i), a), 1);
      std::vector<uint8_t> today = a.picture(w, h);
      ASSERT_EQ(back.render(d.handle(i), b), 1);
      EXPECT_EQ(difference(b.picture(w, h), today), "") << "picture " << i;
      if (!hdr) {
        ASSERT_EQ(sdr.render(d.handle(i), c), 1);
        EXPECT_EQ(difference(c.picture(w, h), today), "") << "picture " << i;
      }
    }
  }
}

TEST(VideoToneMap, KindsAndHandles) {
  Decoded d(test_media("bt709.mkv"));
  Presenter p(d.par);
  for (int kind : {-1, 3, 100}) EXPECT_EQ(p.display(kind), -1) << kind;
  EXPECT_EQ(p.display(1), 0);
  EXPECT_EQ(p.display(1), 0);
  EXPECT_EQ(p.display(0), 0);
  EXPECT_EQ(p.display(0), 0);
  EXPECT_EQ(Java_cz_zentrik_tv_direct_VideoCodec_nDisplay(p.env, nullptr, 0, 1), -1);
}

TEST(VideoToneMap, KeepsUpWithChanges) {
  // One decoder record and its presentation through everything that changes
  // while a player runs: an SDR picture between HDR ones, another size, a
  // new Surface, the RGBX fallback, the screen named as-is and SDR again.
  if (!have_reference()) GTEST_SKIP() << "no reference ffmpeg program in this build";
  Decoded hdr(test_media("hdr10.mkv")), small(test_media("hdr10-small.mkv")), sdr(test_media("bt709.mkv"));
  ASSERT_TRUE(hdr.frames.size() == 5 && small.frames.size() == 5 && !sdr.frames.empty());
  auto want = reference(test_media("hdr10.mkv"), 320, 240);
  auto want_small = reference(test_media("hdr10-small.mkv"), 176, 144);
  auto want_rgb = reference(test_media("hdr10.mkv"), 320, 240, av_chroma_location_name(hdr.frames[0]->chroma_location));
  ASSERT_TRUE(want.size() == 5 && want_small.size() == 5 && want_rgb.size() == 5);
  Presenter p(hdr.par);
  Surface first, second, rgbx(kRgbx), plain_surface;
  Presenter plain(sdr.par);
  ASSERT_EQ(plain.render(sdr.handle(0), plain_surface), 1);
  std::vector<uint8_t> sdr_today = plain_surface.picture(320, 240);

  ASSERT_EQ(p.display(1), 0);
  EXPECT_EQ(p.render(hdr.handle(0), first), 2);
  EXPECT_EQ(within(first.picture(320, 240), want[0], 320, 240), "");
  EXPECT_EQ(p.render(sdr.handle(0), first), 1);
  EXPECT_EQ(difference(first.picture(320, 240), sdr_today), "");
  EXPECT_EQ(p.render(hdr.handle(1), first), 2);
  EXPECT_EQ(within(first.picture(320, 240), want[1], 320, 240), "");
  EXPECT_EQ(p.render(small.handle(0), first), 2);
  EXPECT_EQ(within(first.picture(176, 144), want_small[0], 176, 144), "");
  EXPECT_EQ(p.render(hdr.handle(2), second), 2);
  EXPECT_EQ(within(second.picture(320, 240), want[2], 320, 240), "");
  EXPECT_EQ(p.render(hdr.handle(3), rgbx), 2);
  EXPECT_EQ(within_rgb(rgbx.picture(320, 240), want_rgb[3]), "");
  EXPECT_EQ(p.render(small.handle(1), second), 2);
  EXPECT_EQ(within(second.picture(176, 144), want_small[1], 176, 144), "");
  ASSERT_EQ(p.display(0), 0);
  EXPECT_EQ(p.render(hdr.handle(4), second), 1);
  ASSERT_EQ(p.display(1), 0);
  EXPECT_EQ(p.render(hdr.handle(4), second), 2);
  EXPECT_EQ(within(second.picture(320, 240), want[4], 320, 240), "");
  for (Surface* s : {&first, &second, &rgbx}) EXPECT_EQ(s->get("overruns"), 0);
}

}  // namespace
