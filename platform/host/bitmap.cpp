// Host stand-in for the Android bitmap interface over the Java stand-in
// android.graphics.Bitmap, whose pixels live in a byte array. Locking hands
// out the array's elements; unlocking writes them back.
#include <android/bitmap.h>

#include <mutex>
#include <vector>

#include "java_fields.h"

namespace {

struct locked_bitmap {
  jobject bitmap;  // global references
  jbyteArray pixels;
  jbyte* elements;
};

std::mutex lock;
std::vector<locked_bitmap> locked;

}  // namespace

extern "C" JNIEXPORT int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info) {
  if (!bitmap || !info) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  if (java_get_bool(env, bitmap, "failInfo")) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  info->width = static_cast<uint32_t>(java_get_int(env, bitmap, "width"));
  info->height = static_cast<uint32_t>(java_get_int(env, bitmap, "height"));
  info->stride = static_cast<uint32_t>(java_get_int(env, bitmap, "stride"));
  info->format = java_get_int(env, bitmap, "format");
  info->flags = 0;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" JNIEXPORT int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** pixels) {
  if (!bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  if (java_get_bool(env, bitmap, "failLock") || java_get_bool(env, bitmap, "locked"))
    return ANDROID_BITMAP_RESULT_ALLOCATION_FAILED;
  jbyteArray array = static_cast<jbyteArray>(env->GetObjectField(bitmap, java_field(env, bitmap, "pixels", "[B")));
  jbyte* elements = env->GetByteArrayElements(array, nullptr);
  if (!elements) {
    env->DeleteLocalRef(array);
    return ANDROID_BITMAP_RESULT_ALLOCATION_FAILED;
  }
  {
    std::lock_guard<std::mutex> g(lock);
    locked.push_back({env->NewGlobalRef(bitmap), static_cast<jbyteArray>(env->NewGlobalRef(array)), elements});
  }
  env->DeleteLocalRef(array);
  java_set_bool(env, bitmap, "locked", true);
  java_set_int(env, bitmap, "lockCount", java_get_int(env, bitmap, "lockCount") + 1);
  if (pixels) *pixels = elements;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" JNIEXPORT int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap) {
  if (!bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  locked_bitmap entry{};
  {
    std::lock_guard<std::mutex> g(lock);
    for (auto it = locked.begin(); it != locked.end(); ++it) {
      if (env->IsSameObject(it->bitmap, bitmap)) {
        entry = *it;
        locked.erase(it);
        break;
      }
    }
  }
  if (!entry.bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  env->ReleaseByteArrayElements(entry.pixels, entry.elements, 0);
  env->DeleteGlobalRef(entry.pixels);
  env->DeleteGlobalRef(entry.bitmap);
  java_set_bool(env, bitmap, "locked", false);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}
