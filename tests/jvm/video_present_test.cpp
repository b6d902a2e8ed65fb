// Presentation of pictures on the android.view.Surface stand-in: binding,
// geometry, the surface line, the YV12 plane layout, copy or conversion, the
// RGBX fallback and buffers that cannot hold the picture. The pictures are
// made here, so each case shows exactly what it is about.
#include <android/log.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include "cz_zentrik_tv_direct_VideoCodec.h"
#include "host_log.h"
#include "jni/glue.h"
#include "jvm.h"
#include "video/video.h"

namespace {

constexpr int kYv12 = ZNT_HAL_PIXEL_FORMAT_YV12;
constexpr int kRgbx = WINDOW_FORMAT_RGBX_8888;
constexpr int kRgb565 = WINDOW_FORMAT_RGB_565;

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
  void release() { Java_cz_zentrik_tv_direct_VideoCodec_nRelease(env, nullptr, znt_to_handle(v)); }
};

std::vector<std::string> surface_lines() {
  std::vector<std::string> out;
  for (const host_log_entry& e : host_log_take())
    if (e.priority == ANDROID_LOG_INFO && e.tag == "ZentrikTV.Native" && e.text.rfind("surface ", 0) == 0)
      out.push_back(e.text);
  return out;
}

TEST(VideoPresent, FallbackCases) {
  struct Buffer {
    int format;
    bool drawn;
  };
  const struct Case {
    const char* what;
    std::function<void(Surface&)> steer;
    int result;
    bool fallback;
    std::vector<Buffer> buffers;  // posted by the first call
    int next_result;              // of a second call with the same surface
  } cases[] = {
      {"no window", [](Surface& s) { s.flag("noWindow", true); }, 0, false, {}, 0},
      {"YV12 lock fails", [](Surface& s) { s.offer({kRgbx}); }, 1, true, {{kRgbx, true}}, 1},
      {"RGBX lock fails too", [](Surface& s) { s.set("failLocks", -1); }, 0, true, {}, 0},
      {"another format reported",
       [](Surface& s) { s.set("reportFormat", kRgbx); },
       1,
       true,
       {{kRgbx, false}, {kRgbx, true}},
       1},
      {"stride below the width",
       [](Surface& s) { s.set("reportStride", 48); },
       0,
       true,
       {{kYv12, false}, {kRgbx, false}},
       0},
      {"RGBX buffer of 2 bytes a pixel",
       [](Surface& s) { s.set("reportFormat", kRgb565); },
       0,
       true,
       {{kRgb565, false}, {kRgb565, false}},
       0},
      {"YV12 buffer shorter than the picture",
       [](Surface& s) { s.set("reportHeight", 24); },
       0,
       false,
       {{kYv12, false}},
       0},
      {"RGBX buffer shorter than the picture",
       [](Surface& s) {
         s.offer({kRgbx});
         s.set("reportHeight", 47);
       },
       0,
       true,
       {{kRgbx, false}},
       0},
  };
  Picture picture(64, 48);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Presenter p;
    Surface s;
    c.steer(s);
    EXPECT_EQ(p.render(picture, s), c.result);
    EXPECT_EQ(p.v->rgbx_fallback, c.fallback);
    std::vector<Posted> got = s.posted();
    ASSERT_EQ(got.size(), c.buffers.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].format, c.buffers[i].format) << "buffer " << i;
      EXPECT_EQ(!got[i].untouched(), c.buffers[i].drawn) << "buffer " << i;
    }
    int geometry = s.get("geometryCalls");
    EXPECT_EQ(p.render(picture, s), c.next_result);
    EXPECT_EQ(s.get("windows"), 1) << "the window is asked for once per binding";
    EXPECT_EQ(s.get("geometryCalls"), geometry) << "the second call keeps the format the first one ended with";
    EXPECT_EQ(p.v->rgbx_fallback, c.fallback);
    EXPECT_EQ(s.get("overruns"), 0);
  }
}

TEST(VideoPresent, ANewBindingTriesYv12Again) {
  Picture picture(64, 48);
  Presenter p;
  Surface rgb_only, any;
  rgb_only.offer({kRgbx});
  EXPECT_EQ(p.render(picture, rgb_only), 1);
  EXPECT_TRUE(p.v->rgbx_fallback);

  EXPECT_EQ(p.render(picture, any), 1);
  EXPECT_FALSE(p.v->rgbx_fallback);
  EXPECT_EQ(any.get("postedFormat"), kYv12);
  EXPECT_EQ(rgb_only.get("liveWindows"), 0) << "the old window is given back";

  // Released, then the same Surface object: a binding of its own.
  p.render(picture, rgb_only);
  p.release();
  EXPECT_EQ(rgb_only.get("liveWindows"), 0);
  EXPECT_EQ(znt_video_origin(p.v), nullptr);
  int geometry = rgb_only.get("geometryCalls");
  EXPECT_EQ(p.render(picture, rgb_only), 1);
  EXPECT_EQ(rgb_only.get("windows"), 3);
  EXPECT_EQ(rgb_only.get("geometryCalls"), geometry + 2) << "YV12 tried again, then RGBX";
  EXPECT_EQ(rgb_only.get("geometryFormat"), kRgbx);
}

TEST(VideoPresent, GeometryOnlyOnChangeAndTheSurfaceLineOncePerInstance) {
  host_log_take();
  Picture big(64, 48), small(32, 16);
  Surface s;
  {
    Presenter p;
    EXPECT_EQ(p.render(big, s), 1);
    EXPECT_EQ(s.get("geometryCalls"), 1);
    EXPECT_EQ(s.get("geometryWidth"), 64);
    EXPECT_EQ(s.get("geometryHeight"), 48);
    EXPECT_EQ(s.get("geometryFormat"), kYv12);
    EXPECT_EQ(surface_lines(), std::vector<std::string>{"surface 64x48 stride 64 format 0x32315659"});
    EXPECT_EQ(p.render(big, s), 1);
    EXPECT_EQ(s.get("geometryCalls"), 1);
    // A resolution switch: new geometry, same format, drawn at the new size.
    EXPECT_EQ(p.render(small, s), 1);
    EXPECT_EQ(s.get("geometryCalls"), 2);
    EXPECT_EQ(s.get("geometryWidth"), 32);
    EXPECT_EQ(s.get("geometryHeight"), 16);
    EXPECT_EQ(s.get("geometryFormat"), kYv12);
    EXPECT_EQ(s.get("postedWidth"), 32);
    std::vector<Posted> got = s.posted();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].bytes[32 + 5], small.f->data[0][small.f->linesize[0] + 5]);

    Surface other;
    other.offer({kRgbx});
    EXPECT_EQ(p.render(big, other), 1);
    EXPECT_TRUE(surface_lines().empty()) << "once in the life of the instance, whatever surfaces follow";
  }
  Presenter fresh;
  s.set("reportStride", 80);
  EXPECT_EQ(fresh.render(big, s), 1);
  EXPECT_EQ(surface_lines(), std::vector<std::string>{"surface 64x48 stride 80 format 0x32315659"});
}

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

// RGBX rows: a gray picture comes out gray; swscale fills rows up to a
// multiple of 16 pixels, so a buffer without that much room in its rows is
// posted as it was locked.
TEST(VideoPresent, RgbxConversion) {
  Picture gray(30, 10);
  gray.fill_y(126);
  memset(gray.f->data[1], 128, static_cast<size_t>(gray.f->linesize[1] * 5));
  memset(gray.f->data[2], 128, static_cast<size_t>(gray.f->linesize[2] * 5));
  const struct { int stride, result; } cases[] = {{40, 1}, {32, 1}, {31, 0}, {30, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stride);
    Presenter p;
    Surface s;
    s.offer({kRgbx});
    s.set("reportStride", c.stride);
    ASSERT_EQ(p.render(gray, s), c.result);
    std::vector<Posted> got = s.posted();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(s.get("overruns"), 0);
    const std::vector<uint8_t>& b = got[0].bytes;
    if (!c.result) {
      EXPECT_TRUE(got[0].untouched());
      continue;
    }
    for (int y : {0, 9})
      for (int x : {0, 29})
        for (int k = 0; k < 3; k++)
          EXPECT_NEAR(b[static_cast<size_t>((y * c.stride + x) * 4 + k)], 128, 2) << x << "," << y;
    if (c.stride > 32) {
      EXPECT_EQ(b[32 * 4], 0xAB) << "past the block of 16 the row stays as it was";
    }
  }
}

}  // namespace
