// cz.zentrik.tv.direct.NativeLib
#include "bridge/buffers.h"
#include "cz_zentrik_tv_direct_NativeLib.h"
#include "glue.h"

ZNT_EXPORT jobject JNICALL Java_cz_zentrik_tv_direct_NativeLib_nAlloc(JNIEnv* env, jclass, jint size) {
  void* p = znt_map_buffer(size);
  if (!p) return nullptr;
  jobject buffer = env->NewDirectByteBuffer(p, static_cast<jlong>(size));
  // The mapping has no other owner: give it back rather than leak it.
  if (!buffer) znt_unmap_buffer(p, size);
  return buffer;
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_NativeLib_nFree(JNIEnv* env, jclass, jobject buffer) {
  // A buffer that is not direct has no address; munmap of address 0 would
  // "succeed" on an unmapped range, so answer the failure here.
  int64_t capacity = 0;
  void* p = znt_direct_buffer(env, buffer, 0, &capacity);
  if (!p) return -1;
  return znt_unmap_buffer(p, capacity);
}
