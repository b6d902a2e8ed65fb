#include "java_source.h"

#include <string.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// The environment of the calling thread, null when it is not attached.
JNIEnv* env_of(const znt_java_source* s) {
  void* env = nullptr;
  return s->vm->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK ? static_cast<JNIEnv*>(env) : nullptr;
}

void release(void* opaque) {
  znt_java_source* s = static_cast<znt_java_source*>(opaque);
  JNIEnv* env = env_of(s);
  // Without an environment the global references cannot be deleted; the
  // memory is freed all the same.
  if (env) {
    znt_java_source_free(env, s);
    return;
  }
  av_free(s->transfer);
  av_free(s);
}

}  // namespace

znt_java_source* znt_java_source_create(JNIEnv* env, jobject object) {
  // Without a reference to the source (a null source, or the VM refusing the
  // reference) every later read would call through null: fail here instead.
  if (!object) return nullptr;
  znt_java_source* s = static_cast<znt_java_source*>(av_mallocz(sizeof(znt_java_source)));
  if (!s) return nullptr;
  jclass cls;
  jobject buffer;
  s->transfer = static_cast<uint8_t*>(av_malloc(ZNT_TRANSFER_SIZE));
  if (env->GetJavaVM(&s->vm) != JNI_OK) goto fail;
  s->object = env->NewGlobalRef(object);
  if (!s->transfer || !s->object) goto fail;
  cls = env->GetObjectClass(s->object);
  s->read_method = env->GetMethodID(cls, "read", "(Ljava/nio/ByteBuffer;I)I");
  // A missing method leaves NoSuchMethodError pending for the host; no
  // further JNI call may be made over it.
  if (s->read_method) s->seek_method = env->GetMethodID(cls, "seek", "(JI)J");
  env->DeleteLocalRef(cls);
  if (!s->seek_method) goto fail;
  buffer = env->NewDirectByteBuffer(s->transfer, ZNT_TRANSFER_SIZE);
  if (!buffer) goto fail;
  s->transfer_ref = env->NewGlobalRef(buffer);
  env->DeleteLocalRef(buffer);
  if (!s->transfer_ref) goto fail;
  return s;
fail:
  znt_java_source_free(env, s);
  return nullptr;
}

void znt_java_source_free(JNIEnv* env, znt_java_source* s) {
  if (!s) return;
  if (s->transfer_ref) env->DeleteGlobalRef(s->transfer_ref);
  if (s->object) env->DeleteGlobalRef(s->object);
  av_free(s->transfer);
  av_free(s);
}

znt_source znt_java_source_interface(znt_java_source* s) {
  return znt_source{znt_java_source_read, znt_java_source_seek, s, release};
}

int znt_java_source_read(void* opaque, uint8_t* buf, int size) {
  znt_java_source* s = static_cast<znt_java_source*>(opaque);
  int n = size >= ZNT_TRANSFER_SIZE ? ZNT_TRANSFER_SIZE : size;
  JNIEnv* env = env_of(s);
  if (!env) return AVERROR(EIO);
  jint r = env->CallIntMethod(s->object, s->read_method, s->transfer_ref, n);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return AVERROR(EIO);
  }
  if (r == -1) return AVERROR_EOF;
  // A count beyond what was asked for would read past what the host wrote
  // (and possibly past the transfer buffer): the source broke its contract.
  if (r < -1 || r > n) return AVERROR(EIO);
  memcpy(buf, s->transfer, static_cast<size_t>(r));
  return r;
}

int64_t znt_java_source_seek(void* opaque, int64_t offset, int whence) {
  znt_java_source* s = static_cast<znt_java_source*>(opaque);
  JNIEnv* env = env_of(s);
  if (!env) return AVERROR(EIO);
  jlong r = env->CallLongMethod(s->object, s->seek_method, static_cast<jlong>(offset), static_cast<jint>(whence));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return AVERROR(EIO);
  }
  return r < 0 ? AVERROR(EIO) : r;
}
