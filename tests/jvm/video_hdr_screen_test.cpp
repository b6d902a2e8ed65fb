// Presentation for an HDR screen (VideoCodec.nDisplay kind 2), checked
// picture by picture against FFmpeg's own `ffmpeg` program converting the
// same file with its scale filter to x2bgr10le, full range, primaries and
// transfer left as they are, told the pictures' chroma location (its scale
// filter otherwise puts none in place of the frame's); SDR pictures against
// the plain kind; and the fallbacks to tone mapping, which is checked
// against the program in video_tonemap_test.cpp, against the tone-mapping
// kind's own output on the same steered-free window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "host_log.h"
#include "video/hdr_screen.h"
#include "video/video_internal.h"
#include "video_frames.h"

namespace {

constexpr int kYv12 = ZNT_HAL_PIXEL_FORMAT_YV12;
constexpr int kRgbx = WINDOW_FORMAT_RGBX_8888;
constexpr int k10bit = WINDOW_FORMAT_RGBA_1010102;
constexpr int kPq = WINDOW_DATASPACE_BT2020_PQ;
constexpr int kHlg = WINDOW_DATASPACE_BT2020_HLG;

// The program's 10-bit RGB pictures of a file: one little-endian word a
// pixel, red in the low bits, the two top bits set.
std::vector<std::vector<uint8_t>> reference(const std::string& media, const AVFrame* first) {
  const char* siting = av_chroma_location_name(first->chroma_location);
  EXPECT_NE(siting, nullptr);
  return ffmpeg_pictures(
      test_media(media.c_str()),
      "scale=flags=bilinear:out_range=pc:in_chroma_loc=" + std::string(siting ? siting : "") + ",format=x2bgr10le",
      static_cast<size_t>(first->width) * first->height * 4);
}

std::vector<std::string> native_lines() {
  std::vector<std::string> out;
  for (const host_log_entry& e : host_log_take())
    if (e.tag == "ZentrikTV.Native" && e.text.rfind("surface ", 0) != 0) out.push_back(e.text);
  return out;
}

TEST(VideoHdrScreen, EveryHdrPictureIsFfmpegsOwnConversion) {
  if (!have_reference()) GTEST_SKIP() << "no reference ffmpeg program in this build";
  const struct {
    const char* media;
    int dataspace;
    const char* what;
  } cases[] = {
      {"hdr10.mkv", kPq, "HDR10, mastering display and content light level"},
      {"hdr10-bare.mkv", kPq, "HDR10 without metadata"},
      {"hdr10plus.mkv", kPq, "HDR10+, the metadata changing from picture to picture"},
      {"hlg.mkv", kHlg, "HLG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.media) + ": " + c.what);
    Decoded d(test_media(c.media));
    ASSERT_EQ(d.frames.size(), 5u);
    int w = d.frames[0]->width, h = d.frames[0]->height;
    auto want = reference(c.media, d.frames[0]);
    ASSERT_EQ(want.size(), d.frames.size());
    Presenter p(d.par);
    ASSERT_EQ(p.display(ZNT_DISPLAY_HDR), 0);
    Surface s;
    for (size_t i = 0; i < d.frames.size(); i++) {
      ASSERT_EQ(p.render(d.handle(i), s), ZNT_DRAWN_HDR) << "picture " << i;
      ASSERT_EQ(s.get("postedFormat"), k10bit);
      EXPECT_EQ(s.get("postedDataspace"), c.dataspace);
      EXPECT_EQ(difference(s.picture(w, h), want[i]), "") << "picture " << i;
    }
    // Format and dataspace set once, not per picture.
    EXPECT_EQ(s.get("geometryCalls"), 1);
    EXPECT_EQ(s.get("dataspaceCalls"), 1);
    EXPECT_EQ(s.get("overruns"), 0);
  }
}

TEST(VideoHdrScreen, SdrPicturesAreThePlainKindsBytes) {
  // 8- and 10-bit SDR, BT.2020 SDR among them (which the SDR screen's kind
  // gamut-maps), and a Dolby Vision profile 5 stand-in: byte for byte what
  // kind 0 draws, result 1, the window's dataspace never touched.
  for (const char* media : {"bt709.mkv", "bt709-10bit.mkv", "bt2020-8bit.mkv", "h264.mkv"}) {
    SCOPED_TRACE(media);
    Decoded d(test_media(media));
    ASSERT_GE(d.frames.size(), 3u);
    int w = d.frames[0]->width, h = d.frames[0]->height;
    Presenter plain(d.par), hdr(d.par);
    ASSERT_EQ(hdr.display(ZNT_DISPLAY_HDR), 0);
    Surface a, b;
    for (size_t i = 0; i < 3; i++) {
      ASSERT_EQ(plain.render(d.handle(i), a), 1);
      ASSERT_EQ(hdr.render(d.handle(i), b), 1);
      EXPECT_EQ(b.get("postedFormat"), a.get("postedFormat"));
      EXPECT_EQ(difference(b.picture(w, h), a.picture(w, h)), "") << "picture " << i;
    }
    EXPECT_EQ(b.get("dataspaceCalls"), 0);
    EXPECT_EQ(b.get("postedDataspace"), 0);
  }
}

TEST(VideoHdrScreen, DolbyVisionProfile5IsDrawnAsTheSdrKindDrawsIt) {
  Decoded d(test_media("hdr10.mkv"));
  for (AVFrame* f : d.frames) f->colorspace = AVCOL_SPC_IPT_C2;
  Presenter plain(d.par), hdr(d.par);
  ASSERT_EQ(hdr.display(ZNT_DISPLAY_HDR), 0);
  Surface a, b;
  host_log_take();
  for (size_t i = 0; i < 3; i++) {
    ASSERT_EQ(plain.render(d.handle(i), a), 1);
    ASSERT_EQ(hdr.render(d.handle(i), b), 1);
    EXPECT_EQ(difference(b.picture(320, 240), a.picture(320, 240)), "") << "picture " << i;
  }
  EXPECT_EQ(native_lines(), std::vector<std::string>{"Dolby Vision profile 5: no HDR10 base layer, not tone-mapped"});
  EXPECT_EQ(b.get("dataspaceCalls"), 0);
}

TEST(VideoHdrScreen, KeepsUpWithChangesBetweenHdrAndSdrAndSizes) {
  // One record through an SDR advert between HDR parts, HLG after PQ, a
  // size change, and back: each buffer goes out with its own dataspace,
  // the dataspace is put back for SDR, set again only when it changes.
  if (!have_reference()) GTEST_SKIP() << "no reference ffmpeg program in this build";
  Decoded pq(test_media("hdr10.mkv")), hlg(test_media("hlg.mkv")), small(test_media("hdr10-small.mkv")),
      sdr(test_media("bt709.mkv"));
  ASSERT_TRUE(pq.frames.size() == 5 && hlg.frames.size() == 5 && small.frames.size() == 5 && !sdr.frames.empty());
  auto want_pq = reference("hdr10.mkv", pq.frames[0]);
  auto want_hlg = reference("hlg.mkv", hlg.frames[0]);
  auto want_small = reference("hdr10-small.mkv", small.frames[0]);
  ASSERT_TRUE(want_pq.size() == 5 && want_hlg.size() == 5 && want_small.size() == 5);
  Presenter plain(sdr.par);
  Surface plain_surface;
  ASSERT_EQ(plain.render(sdr.handle(0), plain_surface), 1);
  std::vector<uint8_t> sdr_today = plain_surface.picture(320, 240);

  Presenter p(pq.par);
  ASSERT_EQ(p.display(ZNT_DISPLAY_HDR), 0);
  Surface s;
  test_set_bool_field(s.env, s.object, "keepPosted", true);
  const struct {
    const Decoded& d;
    size_t i;
    int result, format, dataspace, w, h;
    const std::vector<std::vector<uint8_t>>* want;
  } steps[] = {
      {pq, 0, ZNT_DRAWN_HDR, k10bit, kPq, 320, 240, &want_pq},
      {pq, 1, ZNT_DRAWN_HDR, k10bit, kPq, 320, 240, &want_pq},
      {sdr, 0, 1, kYv12, 0, 320, 240, nullptr},
      {pq, 2, ZNT_DRAWN_HDR, k10bit, kPq, 320, 240, &want_pq},
      {hlg, 3, ZNT_DRAWN_HDR, k10bit, kHlg, 320, 240, &want_hlg},
      {small, 0, ZNT_DRAWN_HDR, k10bit, kPq, 176, 144, &want_small},
      {small, 1, ZNT_DRAWN_HDR, k10bit, kPq, 176, 144, &want_small},
      {pq, 4, ZNT_DRAWN_HDR, k10bit, kPq, 320, 240, &want_pq},
  };
  int n = 0;
  for (const auto& st : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    ASSERT_EQ(p.render(st.d.handle(st.i), s), st.result);
    EXPECT_EQ(s.get("postedFormat"), st.format);
    EXPECT_EQ(s.get("postedDataspace"), st.dataspace);
    EXPECT_EQ(s.get("postedWidth"), st.w);
    EXPECT_EQ(difference(s.picture(st.w, st.h), st.want ? (*st.want)[st.i] : sdr_today), "");
  }
  // PQ, back, PQ, HLG, PQ.
  EXPECT_EQ(s.get("dataspaceCalls"), 5);
  EXPECT_EQ(s.get("overruns"), 0);
  // Kind 0 again: as it always was, into a window whose dataspace is its
  // own again, on the same Surface as on a new one.
  ASSERT_EQ(p.display(0), 0);
  EXPECT_EQ(s.get("dataspace"), 0);
  EXPECT_EQ(p.render(pq.handle(0), s), 1);
  EXPECT_EQ(s.get("postedDataspace"), 0);
  Surface fresh;
  EXPECT_EQ(p.render(pq.handle(0), fresh), 1);
  EXPECT_EQ(fresh.get("dataspaceCalls"), 0);
  // A Surface let go after HDR is left with its own dataspace for whoever
  // draws into it next.
  ASSERT_EQ(p.display(ZNT_DISPLAY_HDR), 0);
  Surface left;
  EXPECT_EQ(p.render(pq.handle(0), left), ZNT_DRAWN_HDR);
  EXPECT_EQ(left.get("dataspace"), kPq);
  Java_cz_zentrik_tv_direct_VideoCodec_nRelease(p.env, nullptr, p.handle);
  EXPECT_EQ(left.get("dataspace"), 0);
}

// How a test makes the window or the platform refuse HDR.
enum class Refusal { kNoCall, kDataspace, kGeometry, kLock, kOtherBuffer };

TEST(VideoHdrScreen, RefusedHdrIsToneMappedUntilANewSurface) {
  // HDR10+: its pictures set tone mapping up in a fraction of the time of
  // static HDR10's (each record here sets it up once; seconds under
  // emulation).
  Decoded d(test_media("hdr10plus.mkv")), sdr(test_media("bt709.mkv"));
  ASSERT_EQ(d.frames.size(), 5u);
  // What the SDR screen's kind draws of the same pictures on a window that
  // takes everything (checked against FFmpeg's program elsewhere).
  std::vector<std::vector<uint8_t>> tone_mapped, tone_mapped_rgbx;
  {
    Presenter sdr_kind(d.par);
    ASSERT_EQ(sdr_kind.display(ZNT_DISPLAY_SDR), 0);
    Surface yv12, rgbx(kRgbx);
    for (size_t i = 0; i < d.frames.size(); i++) {
      ASSERT_EQ(sdr_kind.render(d.handle(i), yv12), 2);
      tone_mapped.push_back(yv12.picture(320, 240));
      ASSERT_EQ(sdr_kind.render(d.handle(i), rgbx), 2);
      tone_mapped_rgbx.push_back(rgbx.picture(320, 240));
    }
  }
  const struct {
    Refusal refusal;
    const char* line;
  } cases[] = {
      {Refusal::kNoCall, "HDR screen: tone-mapped for SDR: the platform has no dataspace call"},
      {Refusal::kDataspace, "HDR screen: tone-mapped for SDR: the window refused the dataspace"},
      {Refusal::kGeometry, "HDR screen: tone-mapped for SDR: the window refused the 10-bit format"},
      {Refusal::kLock, "HDR screen: tone-mapped for SDR: no 10-bit buffer could be locked"},
      {Refusal::kOtherBuffer, "HDR screen: tone-mapped for SDR: no 10-bit buffer could be locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + std::string(c.refusal == Refusal::kOtherBuffer ? " (an RGBX buffer)" : ""));
    Presenter p(d.par);
    ASSERT_EQ(p.display(ZNT_DISPLAY_HDR), 0);
    auto* v = reinterpret_cast<znt_video_codec*>(p.handle);
    Surface refusing(c.refusal == Refusal::kOtherBuffer ? kRgbx : 0);
    test_set_bool_field(refusing.env, refusing.object, "keepPosted", true);
    switch (c.refusal) {
      case Refusal::kNoCall:
        v->hdr_screen->set_dataspace = nullptr;
        break;
      case Refusal::kDataspace:
        refusing.set_list("dataspaces", {0});
        break;
      case Refusal::kGeometry:
        refusing.set_list("geometryFormats", {kYv12, kRgbx});
        break;
      case Refusal::kLock:
        refusing.set_list("formats", {kYv12, kRgbx});
        break;
      case Refusal::kOtherBuffer:
        break;
    }
    host_log_take();
    bool rgbx = c.refusal == Refusal::kOtherBuffer;
    for (size_t i = 0; i < 4; i++) {
      ASSERT_EQ(p.render(d.handle(i), refusing), 2) << "picture " << i;
      EXPECT_EQ(refusing.get("postedFormat"), rgbx ? kRgbx : kYv12);
      EXPECT_EQ(difference(refusing.picture(320, 240), rgbx ? tone_mapped_rgbx[i] : tone_mapped[i]), "")
          << "picture " << i;
    }
    // An SDR picture meanwhile is drawn as it is.
    EXPECT_EQ(p.render(sdr.handle(0), refusing), 1);
    // Every buffer posted went out whole and with the window's own
    // dataspace: one post per picture, none 10-bit, none tagged.
    EXPECT_EQ(refusing.get("posted"), 5);
    EXPECT_EQ(refusing.get("postedDataspace"), 0);
    EXPECT_EQ(refusing.get("overruns"), 0);
    EXPECT_EQ(native_lines(), std::vector<std::string>{c.line});
    // A new Surface tries HDR again; the same refusal is not said again.
    if (c.refusal == Refusal::kNoCall) continue;
    Surface taking;
    EXPECT_EQ(p.render(d.handle(4), taking), ZNT_DRAWN_HDR);
    EXPECT_EQ(taking.get("postedDataspace"), kPq);
    EXPECT_EQ(p.render(d.handle(4), refusing), 2);
    EXPECT_TRUE(native_lines().empty());
  }
}

TEST(VideoHdrScreen, KindsAndHandles) {
  Decoded d(test_media("hdr10.mkv"));
  Presenter p(d.par);
  auto* v = reinterpret_cast<znt_video_codec*>(p.handle);
  for (int kind : {-1, 3, 100}) EXPECT_EQ(p.display(kind), -1) << kind;
  // From tone mapping to HDR and back: the tone-mapping state goes along.
  ASSERT_EQ(p.display(ZNT_DISPLAY_SDR), 0);
  znt_tonemap* t = v->tonemap;
  ASSERT_EQ(p.display(ZNT_DISPLAY_HDR), 0);
  EXPECT_EQ(v->tonemap, nullptr);
  ASSERT_NE(v->hdr_screen, nullptr);
  EXPECT_EQ(v->hdr_screen->sdr, t);
  EXPECT_EQ(p.display(ZNT_DISPLAY_HDR), 0);
  EXPECT_EQ(p.display(-1), -1);
  EXPECT_NE(v->hdr_screen, nullptr) << "an unknown kind leaves the kind as it was";
  EXPECT_EQ(p.display(ZNT_DISPLAY_SDR), 0);
  EXPECT_EQ(v->hdr_screen, nullptr);
  EXPECT_NE(v->tonemap, nullptr);
  EXPECT_EQ(Java_cz_zentrik_tv_direct_VideoCodec_nDisplay(p.env, nullptr, 0, ZNT_DISPLAY_HDR), -1);
}

TEST(VideoHdrScreen, MetadataForTheHost) {
  // The values are the recipe's (tests/media/video.sh): mastering display
  // G(13250,34500) B(7500,3000) R(34000,16000) WP(15635,16450) in 0.00002,
  // L(10000000,50) in 0.0001 cd/m², MaxCLL 1000, MaxFALL 400.
  JNIEnv* env = test_jvm_env();
  jfloatArray values = env->NewFloatArray(ZNT_HDR_METADATA_VALUES);
  auto call = [&](jlong frame, jfloatArray a) {
    return Java_cz_zentrik_tv_direct_VideoCodec_nHdrMetadata(env, nullptr, frame, a);
  };
  const float mastering[] = {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f, 1000, 0.005f, 1000, 400};
  const float none[12] = {};
  const struct {
    const char* media;
    int has;
    const float* want;
  } cases[] = {
      {"hdr10.mkv", ZNT_HDR_HAS_MASTERING | ZNT_HDR_HAS_LIGHT_LEVEL, mastering},
      {"hdr10plus.mkv", ZNT_HDR_HAS_MASTERING | ZNT_HDR_HAS_LIGHT_LEVEL | ZNT_HDR_HAS_HDR10PLUS, mastering},
      {"hdr10-bare.mkv", 0, none},
      {"bt709.mkv", 0, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media);
    Decoded d(test_media(c.media));
    float filler[12];
    for (float& x : filler) x = -7;
    env->SetFloatArrayRegion(values, 0, 12, filler);
    ASSERT_EQ(call(d.handle(0), values), c.has);
    float got[12];
    env->GetFloatArrayRegion(values, 0, 12, got);
    for (int i = 0; i < 12; i++) EXPECT_NEAR(got[i], c.want[i], 1e-5 * (1 + c.want[i])) << "value " << i;
  }
  Decoded d(test_media("hdr10.mkv"));
  jfloatArray short_array = env->NewFloatArray(11);
  EXPECT_EQ(call(d.handle(0), short_array), -1);
  EXPECT_EQ(call(0, values), -1);
  EXPECT_EQ(call(d.handle(0), nullptr), -1);
  env->DeleteLocalRef(short_array);
  env->DeleteLocalRef(values);
}

}  // namespace
