// Host stand-in for the Android native window over the Java stand-in
// android.view.Surface. Each lock hands out a fresh buffer filled with 0xAB;
// each post copies it into the Surface's result fields. The steering fields
// are read on every call, so a test can change them between calls.
#include <android/native_window.h>
#include <android/native_window_jni.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "java_fields.h"

namespace {

constexpr int32_t kYv12 = 0x32315659;

JNIEnv* env_of(JavaVM* vm) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK)
    vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
  return env;
}

// Bytes a buffer of this format, stride (pixels) and height occupies.
size_t buffer_size(int32_t format, int32_t stride, int32_t height) {
  size_t s = static_cast<size_t>(stride), h = static_cast<size_t>(height);
  if (format == kYv12) {
    size_t c = ((s + 1) / 2 + 15) / 16 * 16;
    return s * h + 2 * c * ((h + 1) / 2);
  }
  if (format == WINDOW_FORMAT_RGB_565) return s * h * 2;
  return s * h * 4;
}

}  // namespace

struct ANativeWindow {
  std::atomic<int> refs{1};
  JavaVM* vm = nullptr;
  jobject surface = nullptr;
  int32_t width = 0, height = 0, format = 0;  // geometry; 0: the window's own
  bool locked = false;
  ANativeWindow_Buffer buffer{};
  std::vector<uint8_t> pixels;
};

extern "C" JNIEXPORT ANativeWindow* ANativeWindow_fromSurface(JNIEnv* env, jobject surface) {
  if (!surface) return nullptr;
  if (java_get_bool(env, surface, "noWindow")) return nullptr;
  ANativeWindow* w = new ANativeWindow;
  env->GetJavaVM(&w->vm);
  w->surface = env->NewGlobalRef(surface);
  return w;
}

extern "C" JNIEXPORT void ANativeWindow_acquire(ANativeWindow* w) { w->refs++; }

extern "C" JNIEXPORT void ANativeWindow_release(ANativeWindow* w) {
  if (--w->refs > 0) return;
  env_of(w->vm)->DeleteGlobalRef(w->surface);
  delete w;
}

extern "C" JNIEXPORT int32_t ANativeWindow_setBuffersGeometry(ANativeWindow* w, int32_t width, int32_t height,
                                                              int32_t format) {
  if (width < 0 || height < 0 || (width == 0) != (height == 0)) return -22;
  w->width = width;
  w->height = height;
  w->format = format;
  return 0;
}

extern "C" JNIEXPORT int32_t ANativeWindow_lock(ANativeWindow* w, ANativeWindow_Buffer* out, ARect*) {
  JNIEnv* env = env_of(w->vm);
  jobject s = w->surface;
  if (w->locked) return -22;
  int fail = java_get_int(env, s, "failLocks");
  if (fail < 0) return -12;
  if (fail > 0) {
    java_set_int(env, s, "failLocks", fail - 1);
    return -12;
  }
  int32_t width = w->width ? w->width : java_get_int(env, s, "width");
  int32_t height = w->height ? w->height : java_get_int(env, s, "height");
  int32_t format = java_get_int(env, s, "reportFormat");
  if (!format) format = w->format ? w->format : WINDOW_FORMAT_RGBA_8888;
  int32_t stride = java_get_int(env, s, "reportStride");
  if (!stride) stride = format == kYv12 ? (width + 15) / 16 * 16 : width;
  w->pixels.assign(buffer_size(format, stride, height), 0xAB);
  w->buffer = ANativeWindow_Buffer{width, height, stride, format, w->pixels.data(), {}};
  *out = w->buffer;
  w->locked = true;
  java_set_int(env, s, "locks", java_get_int(env, s, "locks") + 1);
  return 0;
}

extern "C" JNIEXPORT int32_t ANativeWindow_unlockAndPost(ANativeWindow* w) {
  if (!w->locked) return -22;
  w->locked = false;
  JNIEnv* env = env_of(w->vm);
  jobject s = w->surface;
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(w->pixels.size()));
  if (!bytes) return -12;
  env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(w->pixels.size()),
                          reinterpret_cast<const jbyte*>(w->pixels.data()));
  env->SetObjectField(s, java_field(env, s, "postedBytes", "[B"), bytes);
  env->DeleteLocalRef(bytes);
  java_set_int(env, s, "postedWidth", w->buffer.width);
  java_set_int(env, s, "postedHeight", w->buffer.height);
  java_set_int(env, s, "postedFormat", w->buffer.format);
  java_set_int(env, s, "postedStride", w->buffer.stride);
  java_set_int(env, s, "posted", java_get_int(env, s, "posted") + 1);
  return 0;
}
