// cz.zentrik.tv.direct.Passthrough
#include "audio/passthrough.h"

#include "cz_zentrik_tv_direct_Passthrough.h"
#include "demux/demuxer.h"
#include "glue.h"

// Gives Java a passthrough writer for one audio stream, held behind a handle. nOpen builds it from
// the demuxer's stream parameters and nFormat reports its three format values. For each packet,
// nWrite feeds the muxer and describes the resulting block, and nCopy then moves the bytes into a
// direct buffer of the host.
ZNT_EXPORT jboolean JNICALL Java_cz_zentrik_tv_direct_Passthrough_nKnown(JNIEnv*, jclass, jlong demuxer, jint index) {
  return znt_passthrough_known(znt_stream_params(znt_from_handle<znt_demuxer>(demuxer), index)) ? JNI_TRUE : JNI_FALSE;
}

ZNT_EXPORT jlong JNICALL Java_cz_zentrik_tv_direct_Passthrough_nOpen(JNIEnv*, jclass, jlong demuxer, jint index,
                                                                     jboolean dts_hd) {
  const AVCodecParameters* par = znt_stream_params(znt_from_handle<znt_demuxer>(demuxer), index);
  // The DTS-HD rate is settled first, from the same parameters and the host's flag, because the
  // open takes a rate and not the flag.
  return znt_to_handle(znt_passthrough_open(par, znt_passthrough_dtshd_rate(par, dts_hd)));
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_Passthrough_nFormat(JNIEnv* env, jclass, jlong handle,
                                                                      jintArray format) {
  const znt_passthrough* p = znt_from_handle<znt_passthrough>(handle);
  // A short array is refused before anything is written, so -1 leaves its contents alone.
  if (!p || !format || env->GetArrayLength(format) < 3) return -1;
  jint values[3];
  znt_passthrough_format(p, values);
  env->SetIntArrayRegion(format, 0, 3, values);
  return 0;
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_Passthrough_nWrite(JNIEnv* env, jclass, jlong handle, jobject packet,
                                                                     jint size, jlong time, jlongArray block) {
  znt_passthrough* p = znt_from_handle<znt_passthrough>(handle);
  if (!p) return -1;
  const uint8_t* data = znt_direct_buffer(env, packet, size);
  if (!data || !block || env->GetArrayLength(block) < 4) {
    // Nothing reaches the muxer, and nothing is left to copy.
    znt_passthrough_write(p, nullptr, 0, time, nullptr);
    return -1;
  }
  znt_passthrough_block b;
  int r = znt_passthrough_write(p, data, size, time, &b);
  // The block is read only after a positive result; otherwise the host's array keeps its old
  // values. The order duration, time, rate, channels is fixed between this method and its Java
  // caller.
  if (r > 0) {
    const jlong values[4] = {b.duration, b.time, b.rate, b.channels};
    env->SetLongArrayRegion(block, 0, 4, values);
  }
  return r;
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Passthrough_nCopy(JNIEnv* env, jclass, jlong handle, jobject dest,
                                                                    jint count) {
  const znt_passthrough* p = znt_from_handle<znt_passthrough>(handle);
  if (!p) return;
  int64_t capacity = 0;
  uint8_t* out = znt_direct_buffer(env, dest, 0, &capacity);
  // As count is not compared with the buffer here, the real capacity is passed along with it.
  if (out) znt_passthrough_copy(p, out, capacity, count);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Passthrough_nFlush(JNIEnv*, jclass, jlong handle) {
  znt_passthrough* p = znt_from_handle<znt_passthrough>(handle);
  if (p) znt_passthrough_flush(p);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Passthrough_nClose(JNIEnv*, jclass, jlong handle) {
  // The handle must not be used again after this.
  znt_passthrough_free(znt_from_handle<znt_passthrough>(handle));
}
