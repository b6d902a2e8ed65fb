// Host stand-in for the Android bitmap interface over the Java stand-in
// android.graphics.Bitmap, whose pixels live in a byte array. Locking hands
// out a native copy of the array between two guard zones; unlocking writes
// the copy back and counts a changed guard zone as an overrun
// (Bitmap.overruns): a write before the first byte or past the last.
#include <android/bitmap.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "java_fields.h"

namespace {

constexpr size_t kGuard = 65536;
constexpr uint8_t kGuardByte = 0xA5;

struct locked_bitmap {
  jobject bitmap;  // global references
  jbyteArray pixels;
  uint8_t* block;  // guard, the pixels' copy, guard
  size_t size;     // bytes of the pixels
};

bool guard_intact(const uint8_t* p) {
  for (size_t i = 0; i < kGuard; i++)
    if (p[i] != kGuardByte) return false;
  return true;
}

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
  size_t size = static_cast<size_t>(env->GetArrayLength(array));
  uint8_t* block = static_cast<uint8_t*>(malloc(size + 2 * kGuard));
  if (!block) {
    env->DeleteLocalRef(array);
    return ANDROID_BITMAP_RESULT_ALLOCATION_FAILED;
  }
  memset(block, kGuardByte, kGuard);
  memset(block + kGuard + size, kGuardByte, kGuard);
  env->GetByteArrayRegion(array, 0, static_cast<jsize>(size), reinterpret_cast<jbyte*>(block + kGuard));
  {
    std::lock_guard<std::mutex> g(lock);
    locked.push_back({env->NewGlobalRef(bitmap), static_cast<jbyteArray>(env->NewGlobalRef(array)), block, size});
  }
  env->DeleteLocalRef(array);
  java_set_bool(env, bitmap, "locked", true);
  java_set_int(env, bitmap, "lockCount", java_get_int(env, bitmap, "lockCount") + 1);
  if (pixels) *pixels = block + kGuard;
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
  if (!guard_intact(entry.block) || !guard_intact(entry.block + kGuard + entry.size))
    java_set_int(env, bitmap, "overruns", java_get_int(env, bitmap, "overruns") + 1);
  env->SetByteArrayRegion(entry.pixels, 0, static_cast<jsize>(entry.size),
                          reinterpret_cast<const jbyte*>(entry.block + kGuard));
  free(entry.block);
  env->DeleteGlobalRef(entry.pixels);
  env->DeleteGlobalRef(entry.bitmap);
  java_set_bool(env, bitmap, "locked", false);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}
