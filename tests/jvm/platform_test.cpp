// The host stand-ins for the Android native window and bitmap, as the video
// presentation and subtitle compositing will use them, steered from Java.
#include <android/bitmap.h>
#include <android/native_window_jni.h>
#include <gtest/gtest.h>

#include <cstring>

#include "jvm.h"

namespace {

constexpr int32_t kYv12 = 0x32315659;

// A Java object made by class name and constructor signature, held as a local reference for the
// life of the scope. The variadic arguments must fit the signature in number and type, as "(III)V"
// with 4, 3, 20 does, because the compiler cannot check them against the string.
struct Local {
  JNIEnv* env = test_jvm_env();
  jobject object = nullptr;
  Local(const char* cls_name, const char* ctor, ...) {
    jclass cls = env->FindClass(cls_name);
    EXPECT_NE(cls, nullptr);
    va_list ap;
    va_start(ap, ctor);
    object = env->NewObjectV(cls, env->GetMethodID(cls, "<init>", ctor), ap);
    va_end(ap);
    env->DeleteLocalRef(cls);
  }
  ~Local() { env->DeleteLocalRef(object); }
  int get(const char* name) { return test_get_int_field(env, object, name); }
  void set(const char* name, int v) { test_set_int_field(env, object, name, v); }
  std::vector<uint8_t> bytes(const char* name) {
    jclass cls = env->GetObjectClass(object);
    auto a = static_cast<jbyteArray>(env->GetObjectField(object, env->GetFieldID(cls, name, "[B")));
    // A field that is still null gives an empty vector, so a caller's size check also catches the
    // case where nothing was stored.
    std::vector<uint8_t> out(a ? static_cast<size_t>(env->GetArrayLength(a)) : 0);
    if (a) env->GetByteArrayRegion(a, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
    env->DeleteLocalRef(a);
    env->DeleteLocalRef(cls);
    return out;
  }
};

TEST(NativeWindowStandIn, LocksAndPostsWhatWasDrawn) {
  Local surface("android/view/Surface", "()V");
  ANativeWindow* w = ANativeWindow_fromSurface(surface.env, surface.object);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(ANativeWindow_setBuffersGeometry(w, 318, 240, kYv12), 0);
  ANativeWindow_Buffer b;
  ASSERT_EQ(ANativeWindow_lock(w, &b, nullptr), 0);
  EXPECT_EQ(b.width, 318);
  EXPECT_EQ(b.height, 240);
  EXPECT_EQ(b.stride, 320);  // YV12 rows are 16-aligned
  EXPECT_EQ(b.format, kYv12);
  auto* p = static_cast<uint8_t*>(b.bits);
  // A fresh buffer is filled with 0xAB. Only the first byte is overwritten, so the posted copy
  // must begin with 1 and go on with 0xAB.
  EXPECT_EQ(p[0], 0xAB);
  p[0] = 1;
  // Locks and posts must alternate: a lock while locked and a post without a lock are both
  // refused, and the refused post is not counted in "posted".
  EXPECT_EQ(ANativeWindow_lock(w, &b, nullptr), -22) << "second lock before the post";
  ASSERT_EQ(ANativeWindow_unlockAndPost(w), 0);
  EXPECT_EQ(ANativeWindow_unlockAndPost(w), -22);
  EXPECT_EQ(surface.get("posted"), 1);
  EXPECT_EQ(surface.get("postedStride"), 320);
  std::vector<uint8_t> posted = surface.bytes("postedBytes");
  // The Y plane takes 320 * 240 = 76800 bytes and the two chroma planes 160 * 120 = 19200 each,
  // 115200 in all. The sizes come from the stride, not from the width of 318.
  ASSERT_EQ(posted.size(), 320u * 240 + 2 * 160 * 120);
  EXPECT_EQ(posted[0], 1);
  EXPECT_EQ(posted[1], 0xAB);
  ANativeWindow_release(w);
}

TEST(NativeWindowStandIn, Steering) {
  Local none("android/view/Surface", "()V");
  test_set_bool_field(none.env, none.object, "noWindow", true);
  EXPECT_EQ(ANativeWindow_fromSurface(none.env, none.object), nullptr);

  Local surface("android/view/Surface", "()V");
  ANativeWindow* w = ANativeWindow_fromSurface(surface.env, surface.object);
  ASSERT_NE(w, nullptr);
  ANativeWindow_Buffer b;
  // A positive count fails that many locks and then lets them through; -1 goes on failing until
  // the field is set back to 0.
  surface.set("failLocks", 1);
  EXPECT_NE(ANativeWindow_lock(w, &b, nullptr), 0);
  ASSERT_EQ(ANativeWindow_lock(w, &b, nullptr), 0);
  EXPECT_EQ(b.width, 1920);  // no geometry: the window's own size
  EXPECT_EQ(b.format, WINDOW_FORMAT_RGBA_8888);
  ANativeWindow_unlockAndPost(w);
  surface.set("failLocks", -1);
  EXPECT_NE(ANativeWindow_lock(w, &b, nullptr), 0);
  EXPECT_NE(ANativeWindow_lock(w, &b, nullptr), 0);
  surface.set("failLocks", 0);
  // A window that answers with another format and a wider stride.
  surface.set("reportFormat", WINDOW_FORMAT_RGBX_8888);
  surface.set("reportStride", 400);
  ANativeWindow_setBuffersGeometry(w, 320, 240, kYv12);
  ASSERT_EQ(ANativeWindow_lock(w, &b, nullptr), 0);
  // The buffer's own format and stride are what counts after a lock, even though YV12 was asked
  // for.
  EXPECT_EQ(b.format, WINDOW_FORMAT_RGBX_8888);
  EXPECT_EQ(b.stride, 400);
  ANativeWindow_unlockAndPost(w);
  // Of the five lock attempts above three were refused, and refused ones are not counted.
  EXPECT_EQ(surface.get("locks"), 2);
  EXPECT_EQ(surface.get("posted"), 2);
  // Sized by the reported layout: 400 pixels * 240 rows * 4 bytes = 384000.
  EXPECT_EQ(surface.bytes("postedBytes").size(), 400u * 240 * 4);
  // ANativeWindow_fromSurface already gave one reference and this adds a second, hence the two
  // releases.
  ANativeWindow_acquire(w);
  ANativeWindow_release(w);
  ANativeWindow_release(w);
}

TEST(BitmapStandIn, InfoLockAndWriteBack) {
  // Width 4, height 3, stride 20: a row has 4 * 4 = 16 bytes of pixels and 4 of padding, and the
  // whole bitmap 3 * 20 = 60 bytes.
  Local bitmap("android/graphics/Bitmap", "(III)V", 4, 3, 20);
  JNIEnv* env = bitmap.env;
  AndroidBitmapInfo info;
  ASSERT_EQ(AndroidBitmap_getInfo(env, bitmap.object, &info), 0);
  EXPECT_EQ(info.width, 4u);
  EXPECT_EQ(info.height, 3u);
  EXPECT_EQ(info.stride, 20u);
  EXPECT_EQ(info.format, ANDROID_BITMAP_FORMAT_RGBA_8888);
  void* pixels = nullptr;
  ASSERT_EQ(AndroidBitmap_lockPixels(env, bitmap.object, &pixels), 0);
  EXPECT_NE(AndroidBitmap_lockPixels(env, bitmap.object, &pixels), 0) << "already locked";
  memset(pixels, 0x7F, 60);
  ASSERT_EQ(AndroidBitmap_unlockPixels(env, bitmap.object), 0);
  EXPECT_NE(AndroidBitmap_unlockPixels(env, bitmap.object), 0);
  // Read from the Java object after the unlock, so this shows that the native writes arrived
  // there, up to the last byte at index 59.
  std::vector<uint8_t> back = bitmap.bytes("pixels");
  ASSERT_EQ(back.size(), 60u);
  EXPECT_EQ(back[59], 0x7F);
  EXPECT_EQ(bitmap.get("lockCount"), 1);
  EXPECT_EQ(bitmap.get("overruns"), 0);
  // One byte past the end, then one before the start: each is counted.
  for (int offset : {60, -1}) {
    ASSERT_EQ(AndroidBitmap_lockPixels(env, bitmap.object, &pixels), 0);
    static_cast<uint8_t*>(pixels)[offset] = 1;
    ASSERT_EQ(AndroidBitmap_unlockPixels(env, bitmap.object), 0);
  }
  EXPECT_EQ(bitmap.get("overruns"), 2);
  // The two further lock rounds wrote only outside the pixels, so the picture must still hold the
  // earlier fill.
  EXPECT_EQ(bitmap.bytes("pixels")[59], 0x7F);

  test_set_bool_field(env, bitmap.object, "failInfo", true);
  EXPECT_LT(AndroidBitmap_getInfo(env, bitmap.object, &info), 0);
  test_set_bool_field(env, bitmap.object, "failLock", true);
  // The bitmap is unlocked at this point, so the refusal comes from failLock and not from a lock
  // still held.
  EXPECT_LT(AndroidBitmap_lockPixels(env, bitmap.object, &pixels), 0);
}

}  // namespace
