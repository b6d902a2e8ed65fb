// cz.zentrik.tv.direct.AudioCodec
#include "audio/audio_codec.h"
#include "bridge/bridge.h"

#define AUDIO(name) JNICALL Java_cz_zentrik_tv_direct_AudioCodec_##name

ZNT_EXPORT jlong AUDIO(nOpen)(JNIEnv*, jclass, jlong demuxer, jint index, jboolean downmix, jboolean float_output) {
  return znt_to_handle(znt_audio_open(znt_from_handle<znt_demuxer>(demuxer), index, downmix, float_output));
}

ZNT_EXPORT jint AUDIO(nDecode)(JNIEnv* env, jclass, jlong handle, jobject packet, jint size, jintArray format) {
  znt_audio_codec* a = znt_from_handle<znt_audio_codec>(handle);
  if (!a) return -1;
  const uint8_t* data = packet ? static_cast<const uint8_t*>(env->GetDirectBufferAddress(packet)) : nullptr;
  // A buffer that is not direct has no address; a size beyond the buffer's
  // real capacity would read past it; a short array could not take the
  // format. None of them reaches the decoder, and nothing is left to copy.
  if (!data || size > env->GetDirectBufferCapacity(packet) || !format || env->GetArrayLength(format) < 2) {
    a->pcm_length = 0;
    return -1;
  }
  jint values[2];
  bool format_set = false;
  int r = znt_audio_decode(a, data, size, values, &format_set);
  if (format_set) env->SetIntArrayRegion(format, 0, 2, values);
  return r;
}

ZNT_EXPORT void AUDIO(nCopy)(JNIEnv* env, jclass, jlong handle, jobject dest, jint count) {
  const znt_audio_codec* a = znt_from_handle<znt_audio_codec>(handle);
  uint8_t* out = a && dest ? static_cast<uint8_t*>(env->GetDirectBufferAddress(dest)) : nullptr;
  if (out) znt_audio_copy(a, out, env->GetDirectBufferCapacity(dest), count);
}

ZNT_EXPORT void AUDIO(nFlush)(JNIEnv*, jclass, jlong handle) {
  znt_audio_codec* a = znt_from_handle<znt_audio_codec>(handle);
  if (a) znt_audio_flush(a);
}

ZNT_EXPORT void AUDIO(nClose)(JNIEnv*, jclass, jlong handle) {
  znt_audio_release(znt_from_handle<znt_audio_codec>(handle));
}

ZNT_EXPORT jboolean AUDIO(nKnown)(JNIEnv*, jclass, jlong demuxer, jint index) {
  return znt_audio_known(znt_from_handle<znt_demuxer>(demuxer), index) ? JNI_TRUE : JNI_FALSE;
}
