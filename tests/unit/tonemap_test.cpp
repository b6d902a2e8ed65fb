// Tone mapping for an SDR screen: which pictures it takes, the screen kinds,
// the Dolby Vision profile 5 line, and the conversion itself against
// swscale's frame API called here with the settings an SDR screen needs, on
// pictures made in the test whose HDR10+ metadata changes from one to the
// next. This runs on every architecture, so ARM's swscale (NEON) is checked
// against itself; FFmpeg's own program is the reference on x86
// (tests/jvm/video_tonemap_test.cpp).
#include <android/log.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/hdr_dynamic_metadata.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include "host_log.h"
#include "video/tonemap.h"
#include "video/tonemap_lut.h"
#include "video/video_internal.h"

namespace {

AVFrame* picture(AVPixelFormat format, AVColorTransferCharacteristic trc, AVColorPrimaries primaries,
                 AVColorSpace space) {
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->width = 64;
  f->height = 48;
  f->color_trc = trc;
  f->color_primaries = primaries;
  f->colorspace = space;
  f->color_range = AVCOL_RANGE_MPEG;
  EXPECT_EQ(av_frame_get_buffer(f, 0), 0);
  return f;
}

TEST(ToneMapRules, WhichPicturesAreToneMapped) {
  const struct {
    AVColorTransferCharacteristic trc;
    AVColorPrimaries primaries;
    AVColorSpace space;
    bool wanted;
  } cases[] = {
      {AVCOL_TRC_SMPTE2084, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL, true},
      {AVCOL_TRC_ARIB_STD_B67, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL, true},
      {AVCOL_TRC_SMPTE2084, AVCOL_PRI_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, true},
      {AVCOL_TRC_ARIB_STD_B67, AVCOL_PRI_BT709, AVCOL_SPC_BT709, true},
      {AVCOL_TRC_BT2020_10, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL, true},
      {AVCOL_TRC_BT709, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL, true},
      {AVCOL_TRC_BT709, AVCOL_PRI_BT709, AVCOL_SPC_BT709, false},
      {AVCOL_TRC_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, false},
      {AVCOL_TRC_UNSPECIFIED, AVCOL_PRI_UNSPECIFIED, AVCOL_SPC_BT2020_NCL, false},
      {AVCOL_TRC_SMPTE170M, AVCOL_PRI_SMPTE170M, AVCOL_SPC_SMPTE170M, false},
      // Dolby Vision profile 5: IPT-C2, which only its reshaping data turns
      // into a picture; never taken for HDR10.
      {AVCOL_TRC_SMPTE2084, AVCOL_PRI_BT2020, AVCOL_SPC_IPT_C2, false},
  };
  for (const auto& c : cases) {
    AVFrame* f = picture(AV_PIX_FMT_YUV420P10, c.trc, c.primaries, c.space);
    EXPECT_EQ(znt_tonemap_wanted(f), c.wanted)
        << av_color_transfer_name(c.trc) << " " << av_color_primaries_name(c.primaries) << " "
        << av_color_space_name(c.space);
    av_frame_free(&f);
  }
}

std::vector<std::string> native_lines() {
  std::vector<std::string> out;
  for (const host_log_entry& e : host_log_take())
    if (e.tag == "ZentrikTV.Native") out.push_back(e.text);
  return out;
}

TEST(ToneMap, DolbyVisionProfile5IsLoggedOnceAndLeftAsItIs) {
  AVFrame* f = picture(AV_PIX_FMT_YUV420P10, AVCOL_TRC_SMPTE2084, AVCOL_PRI_BT2020, AVCOL_SPC_IPT_C2);
  std::vector<uint8_t> out(64 * 48 * 2, 0xAB);
  uint8_t* const dst[4] = {out.data(), out.data() + 64 * 48, out.data() + 64 * 48 + 32 * 24, nullptr};
  const int lines[4] = {64, 32, 32, 0};
  host_log_take();
  // As-is: nothing to say.
  EXPECT_EQ(znt_tonemap_draw(nullptr, f, AV_PIX_FMT_YUV420P, dst, lines), 0);
  EXPECT_TRUE(native_lines().empty());
  znt_video_codec* v = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
  ASSERT_EQ(znt_video_display(v, ZNT_DISPLAY_SDR), 0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(znt_tonemap_draw(v->tonemap, f, AV_PIX_FMT_YUV420P, dst, lines), 0);
  EXPECT_EQ(native_lines(), std::vector<std::string>{"Dolby Vision profile 5: no HDR10 base layer, not tone-mapped"});
  for (uint8_t b : out) ASSERT_EQ(b, 0xAB) << "drawn into";
  znt_video_free(v);
  av_frame_free(&f);
}

TEST(ToneMap, ScreenKinds) {
  znt_video_codec* v = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
  for (int kind : {-1, 2, 255}) {
    EXPECT_EQ(znt_video_display(v, kind), -1) << kind;
    EXPECT_EQ(v->tonemap, nullptr);
  }
  EXPECT_EQ(znt_video_display(v, ZNT_DISPLAY_SDR), 0);
  znt_tonemap* t = v->tonemap;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->sws->intent, SWS_INTENT_PERCEPTUAL);
  EXPECT_EQ(znt_video_display(v, ZNT_DISPLAY_SDR), 0);
  EXPECT_EQ(v->tonemap, t) << "the same state kept";
  EXPECT_EQ(znt_video_display(v, 7), -1);
  EXPECT_EQ(v->tonemap, t) << "an unknown kind changes nothing";
  EXPECT_EQ(znt_video_display(v, ZNT_DISPLAY_AS_IS), 0);
  EXPECT_EQ(v->tonemap, nullptr);
  // Freed with the record while on.
  EXPECT_EQ(znt_video_display(v, ZNT_DISPLAY_SDR), 0);
  znt_video_free(v);
}

// A 10-bit PQ picture: a gradient over the whole code range, so the tone
// curve's every part shows, with mastering display and content light level
// metadata, and HDR10+ metadata whose scene brightness grows with `n` (the
// samples stay the same).
AVFrame* hdr_picture(int n) {
  AVFrame* f = picture(AV_PIX_FMT_YUV420P10, AVCOL_TRC_SMPTE2084, AVCOL_PRI_BT2020, AVCOL_SPC_BT2020_NCL);
  for (int y = 0; y < f->height; y++) {
    auto* row = reinterpret_cast<uint16_t*>(f->data[0] + y * f->linesize[0]);
    for (int x = 0; x < f->width; x++) row[x] = static_cast<uint16_t>(64 + (x * 16 + y * 5) % 877);
  }
  for (int p = 1; p < 3; p++)
    for (int y = 0; y < f->height / 2; y++) {
      auto* row = reinterpret_cast<uint16_t*>(f->data[p] + y * f->linesize[p]);
      for (int x = 0; x < f->width / 2; x++) row[x] = static_cast<uint16_t>(64 + (p * 300 + x * 25 + y * 11) % 897);
    }
  AVMasteringDisplayMetadata* m = av_mastering_display_metadata_create_side_data(f);
  m->has_luminance = 1;
  m->max_luminance = {1000, 1};
  m->min_luminance = {5, 1000};
  AVContentLightMetadata* l = av_content_light_metadata_create_side_data(f);
  l->MaxCLL = 1000;
  l->MaxFALL = 400;
  AVDynamicHDRPlus* p = av_dynamic_hdr_plus_create_side_data(f);
  p->application_version = 1;
  p->num_windows = 1;
  p->targeted_system_display_maximum_luminance = {400, 1};
  for (int k = 0; k < 3; k++) p->params[0].maxscl[k] = {10000 + n * 20000, 100000};
  p->params[0].average_maxrgb = {1000 + n * 3000, 100000};
  return f;
}

// The planes of a YV12 buffer laid out as a window's, stride 80.
struct Yv12 {
  int stride = 80, chroma = znt_yv12_chroma_stride(80), height = 48;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(80 * 48 + 2 * 48 * 24, 0xAB);
  uint8_t* const planes[4] = {bytes.data(), bytes.data() + 80 * 48 + 48 * 24, bytes.data() + 80 * 48, nullptr};
  const int lines[4] = {80, 48, 48, 0};
};

TEST(ToneMap, EveryPictureIsSwscalesOwnConversionAsMetadataChanges) {
  znt_video_codec* v = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
  ASSERT_EQ(znt_video_display(v, ZNT_DISPLAY_SDR), 0);
  SwsContext* sws = sws_alloc_context();
  sws->intent = SWS_INTENT_PERCEPTUAL;
  sws->flags = SWS_BILINEAR;
  AVFrame* dst = av_frame_alloc();
  std::vector<uint8_t> previous;
  for (int n = 0; n < 3; n++) {
    SCOPED_TRACE("picture " + std::to_string(n));
    AVFrame* f = hdr_picture(n);
    Yv12 got, want;
    ASSERT_EQ(znt_tonemap_draw(v->tonemap, f, AV_PIX_FMT_YUV420P, got.planes, got.lines), 1);
    dst->format = AV_PIX_FMT_YUV420P;
    dst->width = f->width;
    dst->height = f->height;
    dst->color_primaries = AVCOL_PRI_BT709;
    dst->color_trc = AVCOL_TRC_BT709;
    dst->colorspace = AVCOL_SPC_BT709;
    dst->color_range = AVCOL_RANGE_MPEG;
    for (int i = 0; i < 4; i++) {
      dst->data[i] = want.planes[i];
      dst->linesize[i] = want.lines[i];
    }
    ASSERT_GE(sws_scale_frame(sws, dst, f), 0);
    EXPECT_EQ(got.bytes, want.bytes);
    // Each picture's own HDR10+ metadata counts: the same samples come out
    // different under another scene brightness.
    EXPECT_NE(got.bytes, previous);
    previous = got.bytes;
    // The buffer's bytes beyond the picture (the Y rows' tail) are left alone.
    for (int y = 0; y < 48; y++)
      for (int x = 64; x < 80; x++) ASSERT_EQ(got.bytes[static_cast<size_t>(y) * 80 + x], 0xAB);
    av_frame_free(&f);
  }
  av_frame_free(&dst);
  sws_free_context(&sws);
  znt_video_free(v);
}

// A picture the decoder flags as interlaced (broadcast HLG, MBAFF HDR10)
// is tone-mapped whole, as a progressive one is, byte for byte, also when
// the flag changes from picture to picture.
TEST(ToneMap, InterlacedPicturesAreToneMappedWhole) {
  znt_video_codec* v = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
  ASSERT_EQ(znt_video_display(v, ZNT_DISPLAY_SDR), 0);
  std::vector<uint8_t> progressive;
  const int flags[] = {0, AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST, 0, AV_FRAME_FLAG_INTERLACED};
  for (int k : flags) {
    SCOPED_TRACE(k);
    AVFrame* f = hdr_picture(0);
    f->flags |= k;
    Yv12 got;
    EXPECT_EQ(znt_tonemap_draw(v->tonemap, f, AV_PIX_FMT_YUV420P, got.planes, got.lines), 1);
    EXPECT_EQ(f->flags & (AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST), k) << "the frame is left as it is";
    if (progressive.empty()) progressive = got.bytes;
    EXPECT_EQ(got.bytes, progressive);
    av_frame_free(&f);
  }
  znt_video_free(v);
}

}  // namespace

namespace {

// A static HDR10 picture (no HDR10+): the table path takes it.
AVFrame* static_picture() {
  AVFrame* f = hdr_picture(0);
  av_frame_remove_side_data(f, AV_FRAME_DATA_DYNAMIC_HDR_PLUS);
  return f;
}

std::vector<uint8_t> drawn(znt_video_codec* v, const AVFrame* f) {
  Yv12 out;
  EXPECT_EQ(znt_tonemap_draw(v->tonemap, f, AV_PIX_FMT_YUV420P, out.planes, out.lines), 1);
  return out.bytes;
}

// An RGBX buffer of 64 x 48 pixels, rows padded as a window's are.
struct Rgbx {
  static constexpr int kStride = 72 * 4;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kStride * 48, 0xAB);
  uint8_t* planes[4] = {bytes.data(), nullptr, nullptr, nullptr};
  int lines[4] = {kStride, 0, 0, 0};
};

// The table path against swscale's frame API called here on the same static
// HDR10 and HLG pictures (on ARM, its NEON rows against ARM's swscale):
// within a mean of 1 and at most 4 in each plane of a YV12 buffer and each
// channel of an RGBX one. An RGBX picture whose chroma is not sited left
// goes to swscale whole: its bytes exactly.
TEST(ToneMap, TablePathIsSwscalesConversionWithinOneStep) {
  const struct {
    AVPixelFormat format;
    AVChromaLocation siting;
    bool table;
  } kinds[] = {{AV_PIX_FMT_YUV420P, AVCHROMA_LOC_LEFT, true},
               {AV_PIX_FMT_RGB0, AVCHROMA_LOC_LEFT, true},
               {AV_PIX_FMT_RGB0, AVCHROMA_LOC_CENTER, false}};
  for (const auto& kind : kinds)
    for (AVColorTransferCharacteristic trc : {AVCOL_TRC_SMPTE2084, AVCOL_TRC_ARIB_STD_B67}) {
      bool rgb = kind.format == AV_PIX_FMT_RGB0;
      SCOPED_TRACE(std::string(av_color_transfer_name(trc)) + (rgb ? " RGBX " : " YV12 ") +
                   av_chroma_location_name(kind.siting));
      AVFrame* f = static_picture();
      f->color_trc = trc;
      f->chroma_location = kind.siting;
      znt_video_codec* v = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
      ASSERT_EQ(znt_video_display(v, ZNT_DISPLAY_SDR), 0);
      Yv12 yv12, want_yv12;
      Rgbx rgbx, want_rgbx;
      uint8_t* const* got_planes = rgb ? rgbx.planes : yv12.planes;
      const int* got_lines = rgb ? rgbx.lines : yv12.lines;
      ASSERT_EQ(znt_tonemap_draw(v->tonemap, f, kind.format, got_planes, got_lines), 1);
      EXPECT_EQ(v->tonemap->lut != nullptr, kind.table) << "the table path took it";
      SwsContext* sws = sws_alloc_context();
      sws->intent = SWS_INTENT_PERCEPTUAL;
      sws->flags = SWS_BILINEAR;
      AVFrame* dst = av_frame_alloc();
      dst->format = kind.format;
      dst->width = f->width;
      dst->height = f->height;
      dst->color_primaries = AVCOL_PRI_BT709;
      dst->color_trc = AVCOL_TRC_BT709;
      dst->colorspace = rgb ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
      dst->color_range = rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
      dst->chroma_location = f->chroma_location;
      for (int i = 0; i < 4; i++) {
        dst->data[i] = rgb ? want_rgbx.planes[i] : want_yv12.planes[i];
        dst->linesize[i] = rgb ? want_rgbx.lines[i] : want_yv12.lines[i];
      }
      ASSERT_GE(sws_scale_frame(sws, dst, f), 0);
      const std::vector<uint8_t>& got = rgb ? rgbx.bytes : yv12.bytes;
      const std::vector<uint8_t>& want = rgb ? want_rgbx.bytes : want_yv12.bytes;
      // Planes as the Yv12 layout has them: Y rows of 80 (64 used), then V,
      // then U, rows of 48 (32 used); channels of the RGBX rows.
      const struct {
        const char* name;
        size_t start;
        int rows, cols, stride, step;
      } yv12_planes[] = {{"Y", 0, 48, 64, 80, 1},
                         {"V", 80 * 48, 24, 32, 48, 1},
                         {"U", 80 * 48 + 48 * 24, 24, 32, 48, 1}},
        rgbx_channels[] = {{"R", 0, 48, 64, Rgbx::kStride, 4},
                           {"G", 1, 48, 64, Rgbx::kStride, 4},
                           {"B", 2, 48, 64, Rgbx::kStride, 4},
                           {"X", 3, 48, 64, Rgbx::kStride, 4}};
      for (const auto& p : rgb ? std::vector(std::begin(rgbx_channels), std::end(rgbx_channels))
                               : std::vector(std::begin(yv12_planes), std::end(yv12_planes))) {
        double sum = 0;
        int worst = 0;
        for (int y = 0; y < p.rows; y++)
          for (int x = 0; x < p.cols; x++) {
            size_t i = p.start + static_cast<size_t>(y) * p.stride + static_cast<size_t>(x) * p.step;
            int d = abs(got[i] - want[i]);
            sum += d;
            worst = std::max(worst, d);
          }
        if (kind.table) {
          EXPECT_LE(sum / (p.rows * p.cols), 1.0) << p.name;
          EXPECT_LE(worst, 4) << p.name;
        } else {
          EXPECT_EQ(worst, 0) << p.name;
        }
      }
      av_frame_free(&dst);
      sws_free_context(&sws);
      znt_video_free(v);
      av_frame_free(&f);
    }
}

TEST(ToneMapCache, FileReaderTakesOnlyAWholeFileOfItsOwnKey) {
  AVFrame* f = static_picture();
  znt_tonemap_key key, other;
  znt_tonemap_key_of(f, &key);
  other = key;
  other.max_cll++;
  std::vector<uint16_t> rgb(3 * ZNT_TM_ENTRIES), got(rgb.size());
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<uint16_t>(i * 7919);
  std::vector<uint8_t> file(znt_tonemap_file_size());
  znt_tonemap_file_make(&key, rgb.data(), file.data());
  ASSERT_EQ(znt_tonemap_file_parse(file.data(), file.size(), &key, got.data()), 0);
  EXPECT_EQ(got, rgb);
  const struct {
    const char* what;
    size_t at;  // byte to change, or size to cut to when `cut`
    bool cut;
  } cases[] = {
      {"magic", 0, false},
      {"key size", 8, false},
      {"key", 12 + 4, false},
      {"first value", 12 + sizeof(znt_tonemap_key) + 4, false},
      {"last value", file.size() - 5, false},
      {"checksum", file.size() - 1, false},
      {"cut short (a torn write)", file.size() - 1, true},
      {"cut to the header", 40, true},
      {"empty", 0, true},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = file;
    if (c.cut)
      bad.resize(c.at);
    else
      bad[c.at] ^= 0x10;
    EXPECT_EQ(znt_tonemap_file_parse(bad.data(), bad.size(), &key, got.data()), -1) << c.what;
  }
  std::vector<uint8_t> longer = file;
  longer.push_back(0);
  EXPECT_EQ(znt_tonemap_file_parse(longer.data(), longer.size(), &key, got.data()), -1) << "a byte more";
  EXPECT_EQ(znt_tonemap_file_parse(file.data(), file.size(), &other, got.data()), -1) << "another description's";
  av_frame_free(&f);
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

// The folder keeps a description's table across the process's cache: a
// record after the cache is dropped draws from the file (shown by a file
// holding another table, which the picture then shows), a torn file is
// made anew, and the memory cache serves a second record the same table.
TEST(ToneMapCache, FolderAndMemoryKeepTablesAcrossRecords) {
  std::string dir = std::filesystem::temp_directory_path() / ("znt-tonemap-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  EXPECT_EQ(znt_tonemap_cache_folder((dir + "/missing").c_str()), -1);
  ASSERT_EQ(znt_tonemap_cache_folder(dir.c_str()), 0);
  znt_tonemap_cache_clear();
  AVFrame* f = static_picture();
  auto record = [] {
    znt_video_codec* v = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
    EXPECT_EQ(znt_video_display(v, ZNT_DISPLAY_SDR), 0);
    return v;
  };
  znt_video_codec* a = record();
  std::vector<uint8_t> want = drawn(a, f);
  std::vector<std::string> names = files_in(dir);
  ASSERT_EQ(names.size(), 1u) << "one table file, no temporary left";
  std::string path = dir + "/" + names[0];
  EXPECT_EQ(std::filesystem::file_size(path), znt_tonemap_file_size());

  znt_video_codec* b = record();
  EXPECT_EQ(drawn(b, f), want);
  EXPECT_EQ(b->tonemap->lut->data, a->tonemap->lut->data) << "the process's table shared";

  // A file of the same key holding a darker table: a new record after the
  // cache is dropped draws from it.
  znt_tonemap_key key;
  znt_tonemap_key_of(f, &key);
  const znt_tonemap_lut* lut = reinterpret_cast<const znt_tonemap_lut*>(a->tonemap->lut->data);
  std::vector<uint16_t> darker(lut->rgb, lut->rgb + 3 * ZNT_TM_ENTRIES);
  for (uint16_t& v : darker) v /= 2;
  std::vector<uint8_t> file(znt_tonemap_file_size());
  znt_tonemap_file_make(&key, darker.data(), file.data());
  FILE* out = fopen(path.c_str(), "wb");
  ASSERT_TRUE(out);
  fwrite(file.data(), 1, file.size(), out);
  fclose(out);
  znt_tonemap_cache_clear();
  znt_video_codec* c = record();
  std::vector<uint8_t> from_file = drawn(c, f);
  EXPECT_NE(from_file, want);
  EXPECT_LT(from_file[0], want[0]) << "the darker table's picture";

  // Torn: not trusted, the table made again and the file written whole.
  std::filesystem::resize_file(path, file.size() / 2);
  znt_tonemap_cache_clear();
  znt_video_codec* d = record();
  EXPECT_EQ(drawn(d, f), want);
  EXPECT_EQ(std::filesystem::file_size(path), znt_tonemap_file_size());
  EXPECT_EQ(files_in(dir).size(), 1u);

  EXPECT_EQ(znt_tonemap_cache_folder(nullptr), 0);
  for (znt_video_codec* v : {a, b, c, d}) znt_video_free(v);
  av_frame_free(&f);
  std::filesystem::remove_all(dir);
}

// A maker in place of swscale (the fuzz targets' cheap tables): a
// description the process does not hold is made by it once, the records
// share the table and draw through it, and a refusal gives no table.
int maker_calls;
int flat_maker(const AVFrame* f, const znt_tonemap_key*, uint16_t* rgb) {
  maker_calls++;
  if (f->color_trc == AVCOL_TRC_ARIB_STD_B67) return -1;
  for (size_t i = 0; i < 3 * ZNT_TM_ENTRIES; i++) rgb[i] = 0x8000;
  return 0;
}

TEST(ToneMapCache, AMakerFillsTablesInPlaceOfSwscale) {
  znt_tonemap_cache_clear();
  znt_tonemap_lut_maker_set(flat_maker);
  maker_calls = 0;
  AVFrame* f = static_picture();
  znt_video_codec* v[2];
  for (znt_video_codec*& r : v) {
    r = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
    ASSERT_EQ(znt_video_display(r, ZNT_DISPLAY_SDR), 0);
    std::vector<uint8_t> out = drawn(r, f);
    // Mid grey in every lattice point: one grey picture whatever the input.
    for (int y = 0; y < 48; y++) EXPECT_EQ(std::count(&out[80 * y], &out[80 * y + 64], out[0]), 64) << y;
    EXPECT_NE(out[0], 0xAB) << "drawn";
  }
  EXPECT_EQ(maker_calls, 1);
  EXPECT_EQ(v[0]->tonemap->lut->data, v[1]->tonemap->lut->data);
  f->color_trc = AVCOL_TRC_ARIB_STD_B67;
  znt_tonemap_key key;
  znt_tonemap_key_of(f, &key);
  EXPECT_EQ(znt_tonemap_lut_get(f, &key), nullptr);
  EXPECT_EQ(maker_calls, 2);
  znt_tonemap_lut_maker_set(nullptr);
  znt_tonemap_cache_clear();
  for (znt_video_codec* r : v) znt_video_free(r);
  av_frame_free(&f);
}

}  // namespace
