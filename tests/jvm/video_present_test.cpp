// What presentation writes into the android.view.Surface stand-in's buffers
// for pictures made here, so each case shows exactly what it is about: the
// YV12 plane layout, copy or conversion (and the converter kept for the next
// picture), RGBX rows and rows too narrow for them. How a Surface is bound,
// falls back to RGBX and is given back is the host's contract, tested in
// JUnit (VideoCodecTest).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include "cz_zentrik_tv_direct_VideoCodec.h"
#include "jni/glue.h"
#include "jvm.h"
#include "video/video_internal.h"

namespace {

constexpr int kRgbx = WINDOW_FORMAT_RGBX_8888;

struct Posted {
  int width, height, stride, format;
  std::vector<uint8_t> bytes;
  // A fresh buffer is all 0xAB: nothing was drawn into it.
  bool untouched() const {
    for (uint8_t b : bytes)
      if (b != 0xAB) return false;
    return true;
  }
};

struct Surface {
  JNIEnv* env = test_jvm_env();
  jobject object = nullptr;

  Surface() {
    jclass cls = env->FindClass("android/view/Surface");
    object = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    env->DeleteLocalRef(cls);
    flag("keepPosted", true);
  }
  ~Surface() { env->DeleteLocalRef(object); }
  int get(const char* name) { return test_get_int_field(env, object, name); }
  void set(const char* name, int v) { test_set_int_field(env, object, name, v); }
  void flag(const char* name, bool v) { test_set_bool_field(env, object, name, v); }
  void offer(std::vector<jint> formats) {
    jintArray a = env->NewIntArray(static_cast<jsize>(formats.size()));
    env->SetIntArrayRegion(a, 0, static_cast<jsize>(formats.size()), formats.data());
    jclass cls = env->GetObjectClass(object);
    env->SetObjectField(object, env->GetFieldID(cls, "formats", "[I"), a);
    env->DeleteLocalRef(cls);
    env->DeleteLocalRef(a);
  }
  // Every buffer posted so far, oldest first.
  std::vector<Posted> posted() {
    jclass cls = env->GetObjectClass(object);
    jclass list_class = env->FindClass("java/util/List");
    jclass record = env->FindClass("android/view/Surface$Posted");
    jfieldID list_field = env->GetFieldID(cls, "postedBuffers", "Ljava/util/List;");
    jmethodID size = env->GetMethodID(list_class, "size", "()I");
    jmethodID get = env->GetMethodID(list_class, "get", "(I)Ljava/lang/Object;");
    jmethodID ints[4] = {env->GetMethodID(record, "width", "()I"), env->GetMethodID(record, "height", "()I"),
                         env->GetMethodID(record, "stride", "()I"), env->GetMethodID(record, "format", "()I")};
    jmethodID bytes = env->GetMethodID(record, "bytes", "()[B");
    jobject list = env->GetObjectField(object, list_field);
    jint n = env->CallIntMethod(list, size);
    std::vector<Posted> out;
    for (jint i = 0; i < n && !env->ExceptionCheck(); i++) {
      jobject p = env->CallObjectMethod(list, get, i);
      int v[4];
      for (int k = 0; k < 4 && !env->ExceptionCheck(); k++) v[k] = env->CallIntMethod(p, ints[k]);
      if (env->ExceptionCheck()) break;
      auto a = static_cast<jbyteArray>(env->CallObjectMethod(p, bytes));
      if (env->ExceptionCheck()) break;
      Posted q{v[0], v[1], v[2], v[3], std::vector<uint8_t>(static_cast<size_t>(env->GetArrayLength(a)))};
      env->GetByteArrayRegion(a, 0, static_cast<jsize>(q.bytes.size()), reinterpret_cast<jbyte*>(q.bytes.data()));
      out.push_back(std::move(q));
      env->DeleteLocalRef(a);
      env->DeleteLocalRef(p);
    }
    EXPECT_FALSE(env->ExceptionCheck());
    env->ExceptionClear();
    for (jobject o : {static_cast<jobject>(cls), list, static_cast<jobject>(list_class), static_cast<jobject>(record)})
      env->DeleteLocalRef(o);
    return out;
  }
};

// A picture with distinct plane contents: Y from its position, Cb 0x50, Cr
// 0xB0. `align` 1 makes rows exactly as long as the picture is wide.
struct Picture {
  AVFrame* f = av_frame_alloc();
  Picture(int w, int h, AVPixelFormat format = AV_PIX_FMT_YUV420P, int align = 1) {
    f->width = w;
    f->height = h;
    f->format = format;
    if (format == AV_PIX_FMT_VAAPI) return;  // a hardware picture: no planes here
    EXPECT_EQ(av_frame_get_buffer(f, align), 0);
    if (format == AV_PIX_FMT_YUV420P10) {
      fill16(0, w, h, 940);  // limited-range white
      fill16(1, (w + 1) / 2, (h + 1) / 2, 512);
      fill16(2, (w + 1) / 2, (h + 1) / 2, 512);
      return;
    }
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(16 + (x + 3 * y) % 200);
    for (int y = 0; y < (h + 1) / 2; y++) {
      memset(f->data[1] + y * f->linesize[1], 0x50, static_cast<size_t>((w + 1) / 2));
      memset(f->data[2] + y * f->linesize[2], 0xB0, static_cast<size_t>((w + 1) / 2));
    }
  }
  ~Picture() { av_frame_free(&f); }
  void fill16(int plane, int w, int h, uint16_t value) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) reinterpret_cast<uint16_t*>(f->data[plane] + y * f->linesize[plane])[x] = value;
  }
  void fill_y(uint8_t value) {
    for (int y = 0; y < f->height; y++) memset(f->data[0] + y * f->linesize[0], value, static_cast<size_t>(f->width));
  }
};

// A video decoder record with only its presentation in use, driven through
// the native methods, which bind the Surface and hand its window to the record.
struct Presenter {
  JNIEnv* env = test_jvm_env();
  znt_video_codec* v = static_cast<znt_video_codec*>(av_mallocz(sizeof(znt_video_codec)));
  ~Presenter() { Java_cz_zentrik_tv_direct_VideoCodec_nClose(env, nullptr, znt_to_handle(v)); }
  int render(const Picture& p, Surface& s) {
    return Java_cz_zentrik_tv_direct_VideoCodec_nRender(env, nullptr, znt_to_handle(v), znt_to_handle(p.f), s.object);
  }
};

// Where the three planes of a picture land in a YV12 buffer.
TEST(VideoPresent, Yv12PlaneLayout) {
  const struct {
    int width, height, align, stride, chroma;
  } cases[] = {
      {64, 48, 1, 64, 32},     // rows as long as the strides: one block per plane
      {63, 47, 1, 64, 32},     // odd size: row by row
      {100, 20, 64, 112, 64},  // padded source rows, chroma stride rounded up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Picture picture(c.width, c.height, AV_PIX_FMT_YUV420P, c.align);
    Presenter p;
    Surface s;
    ASSERT_EQ(p.render(picture, s), 1);
    std::vector<Posted> got = s.posted();
    ASSERT_EQ(got.size(), 1u);
    const Posted& b = got[0];
    ASSERT_EQ(b.stride, c.stride);
    int wc = (c.width + 1) / 2, hc = (c.height + 1) / 2;
    size_t v_at = static_cast<size_t>(c.stride * c.height), u_at = v_at + static_cast<size_t>(c.chroma * hc);
    ASSERT_EQ(b.bytes.size(), u_at + static_cast<size_t>(c.chroma * hc));
    const AVFrame* f = picture.f;
    for (int y = 0; y < c.height; y++)
      ASSERT_EQ(memcmp(&b.bytes[static_cast<size_t>(y * c.stride)], f->data[0] + y * f->linesize[0],
                       static_cast<size_t>(c.width)),
                0)
          << "Y row " << y;
    for (int y = 0; y < hc; y++) {
      ASSERT_EQ(memcmp(&b.bytes[v_at + static_cast<size_t>(y * c.chroma)], f->data[2] + y * f->linesize[2],
                       static_cast<size_t>(wc)),
                0)
          << "V (Cr) row " << y;
      ASSERT_EQ(memcmp(&b.bytes[u_at + static_cast<size_t>(y * c.chroma)], f->data[1] + y * f->linesize[1],
                       static_cast<size_t>(wc)),
                0)
          << "U (Cb) row " << y;
    }
    if (c.stride > c.width) {
      EXPECT_EQ(b.bytes[static_cast<size_t>(c.width)], 0xAB) << "a row's padding stays as it was";
    }
  }
}

// Which pictures are copied and which converted: the full-range picture is
// squeezed to limited range, a 10-bit one brought down to 8 bits, a picture
// swscale cannot read posted as locked. A squeezed sample is the exact
// mapping (0..255 onto 16..235, chroma onto 16..240 around 128) within 1.5:
// swscale's fixed-point range conversion rounds otherwise in its x86 and its
// ARM code (a Cr of 176 comes out 171 on the one and 169 on the other).
TEST(VideoPresent, CopyOrConvert) {
  const double cb_full = 128 + (0x50 - 128) * 224.0 / 255, cr_full = 128 + (0xB0 - 128) * 224.0 / 255;
  const struct {
    const char* what;
    AVPixelFormat format;
    AVColorRange range;
    int result;
    double y, cb, cr;  // expected samples at the start of each plane; -1: untouched
  } cases[] = {
      {"8-bit limited", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 1, 255, 0x50, 0xB0},
      {"J format, range unspecified", AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, 1, 255, 0x50, 0xB0},
      {"J format, full range", AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, 1, 235, cb_full, cr_full},
      {"8-bit full range", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, 1, 235, cb_full, cr_full},
      {"10-bit", AV_PIX_FMT_YUV420P10, AVCOL_RANGE_MPEG, 1, 235, 128, 128},
      {"hardware picture", AV_PIX_FMT_VAAPI, AVCOL_RANGE_MPEG, 1, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Picture picture(32, 16, c.format);
    if (c.format != AV_PIX_FMT_YUV420P10 && c.format != AV_PIX_FMT_VAAPI) picture.fill_y(255);
    picture.f->color_range = c.range;
    Presenter p;
    Surface s;
    EXPECT_EQ(p.render(picture, s), c.result);
    std::vector<Posted> got = s.posted();
    ASSERT_EQ(got.size(), 1u);
    const std::vector<uint8_t>& b = got[0].bytes;
    if (c.y < 0) {
      EXPECT_TRUE(got[0].untouched());
      continue;
    }
    // The converter stays cached for the next picture of the same kind.
    if (p.v->sws) {
      SwsContext* sws = p.v->sws;
      EXPECT_EQ(sws->src_range, c.range == AVCOL_RANGE_JPEG);
      EXPECT_EQ(p.render(picture, s), 1);
      EXPECT_EQ(p.v->sws, sws);
    }
    EXPECT_NEAR(b[0], c.y, 1.5);
    EXPECT_NEAR(b[32 * 16], c.cr, 1.5) << "V (Cr) plane";
    EXPECT_NEAR(b[32 * 16 + 16 * 8], c.cb, 1.5) << "U (Cb) plane";
    EXPECT_EQ(s.get("overruns"), 0);
  }
}

// RGBX rows: a gray picture comes out gray, whatever room the rows leave
// past it, and nothing is written past the block of 16 pixels swscale fills.
TEST(VideoPresent, RgbxConversion) {
  Picture gray(30, 10);
  gray.fill_y(126);
  memset(gray.f->data[1], 128, static_cast<size_t>(gray.f->linesize[1] * 5));
  memset(gray.f->data[2], 128, static_cast<size_t>(gray.f->linesize[2] * 5));
  for (int stride : {40, 32}) {
    SCOPED_TRACE(stride);
    Presenter p;
    Surface s;
    s.offer({kRgbx});
    s.set("reportStride", stride);
    ASSERT_EQ(p.render(gray, s), 1);
    std::vector<Posted> got = s.posted();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(s.get("overruns"), 0);
    const std::vector<uint8_t>& b = got[0].bytes;
    for (int y : {0, 9})
      for (int x : {0, 29})
        for (int k = 0; k < 3; k++)
          EXPECT_NEAR(b[static_cast<size_t>((y * stride + x) * 4 + k)], 128, 2) << x << "," << y;
    if (stride > 32) {
      EXPECT_EQ(b[32 * 4], 0xAB) << "past the block of 16 the row stays as it was";
    }
  }
}

// One RGBX converter serves every picture of the same size and range, and
// each picture still gets its own colour matrix. swscale makes RGB0 into
// RGBA when it initialises a converter, so a converter looked up by its own
// fields would never be found again.
TEST(VideoPresent, RgbxConverterKeptAndColourFollowsThePicture) {
  auto first_pixel = [](Picture& picture, AVColorSpace space, Presenter& p, Surface& s) {
    picture.f->colorspace = space;
    EXPECT_EQ(p.render(picture, s), 1);
    std::vector<Posted> got = s.posted();
    return got.empty() ? std::vector<uint8_t>()
                       : std::vector<uint8_t>(got.back().bytes.begin(), got.back().bytes.begin() + 3);
  };
  Picture picture(32, 16);  // Cb 0x50, Cr 0xB0: far from gray, so the matrices differ
  std::vector<uint8_t> fresh[2];
  const AVColorSpace spaces[2] = {AVCOL_SPC_BT470BG, AVCOL_SPC_BT709};
  for (int i = 0; i < 2; i++) {
    Presenter p;
    Surface s;
    s.offer({kRgbx});
    fresh[i] = first_pixel(picture, spaces[i], p, s);
  }
  ASSERT_NE(fresh[0], fresh[1]);

  Presenter p;
  Surface s;
  s.offer({kRgbx});
  EXPECT_EQ(first_pixel(picture, spaces[0], p, s), fresh[0]);
  ASSERT_NE(p.v->sws, nullptr);
  int mark = 0;
  p.v->sws->opaque = &mark;
  EXPECT_EQ(first_pixel(picture, spaces[1], p, s), fresh[1]);
  EXPECT_EQ(first_pixel(picture, spaces[0], p, s), fresh[0]);
  EXPECT_EQ(p.v->sws->opaque, &mark) << "the converter was made again";
  Picture larger(48, 16);
  EXPECT_EQ(p.render(larger, s), 1);
  EXPECT_EQ(p.v->sws->opaque, nullptr) << "a picture of another size kept the old converter";
  EXPECT_EQ(s.get("overruns"), 0);
}

}  // namespace
