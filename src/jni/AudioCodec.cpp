// cz.zentrik.tv.direct.AudioCodec
#include "audio/audio_codec.h"
#include "audio/dynamic_range.h"
#include "cz_zentrik_tv_direct_AudioCodec.h"
#include "demux/demuxer.h"
#include "formats/trims.h"
#include "glue.h"

// Gives Java an audio decoder behind a handle that it passes back on each call. Sound comes out in
// two steps: a decode call runs one packet and returns the decoder's result, then nCopy moves the
// decoded sound into a direct buffer of the host. Both decode entry points go through one helper
// and differ only in whether they pass trims. The demuxer is needed just to look up a stream's
// parameters, in nOpen and nKnown.
ZNT_EXPORT jlong JNICALL Java_cz_zentrik_tv_direct_AudioCodec_nOpen(JNIEnv*, jclass, jlong demuxer, jint index,
                                                                    jboolean downmix, jboolean float_output) {
  const AVCodecParameters* par = znt_stream_params(znt_from_handle<znt_demuxer>(demuxer), index);
  return znt_to_handle(znt_audio_open(par, downmix, float_output));
}

namespace {

jint decode(JNIEnv* env, jlong handle, jobject packet, jint size, jintArray format, const znt_packet_trims* trims) {
  znt_audio_codec* a = znt_from_handle<znt_audio_codec>(handle);
  if (!a) return -1;
  const uint8_t* data = znt_direct_buffer(env, packet, size);
  // A short array could not take the format. Neither it nor a bad buffer
  // reaches the decoder, and nothing is left to copy.
  if (!data || !format || env->GetArrayLength(format) < 2) {
    znt_audio_discard(a);
    return -1;
  }
  jint values[2];
  bool format_set = false;
  int r = znt_audio_decode(a, data, size, values, &format_set, trims);
  // The two values have no initial content, so they are copied out only when the decoder says it
  // set them; otherwise the host's array keeps what it held.
  if (format_set) env->SetIntArrayRegion(format, 0, 2, values);
  return r;
}

}  // namespace

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_AudioCodec_nDecode(JNIEnv* env, jclass, jlong handle, jobject packet,
                                                                     jint size, jintArray format) {
  return decode(env, handle, packet, size, format, nullptr);
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_AudioCodec_nDecodeTrimmed(JNIEnv* env, jclass, jlong handle,
                                                                            jobject packet, jint size, jintArray format,
                                                                            jboolean discard, jlong skip_start,
                                                                            jlong skip_end) {
  // Counts are taken as they come: znt_packet_trims_mark, which puts trims on a packet, turns -5
  // into 0 and anything above UINT32_MAX into UINT32_MAX.
  const znt_packet_trims trims = {discard ? 1 : 0, skip_start, skip_end};
  return decode(env, handle, packet, size, format, &trims);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_AudioCodec_nCopy(JNIEnv* env, jclass, jlong handle, jobject dest,
                                                                   jint count) {
  const znt_audio_codec* a = znt_from_handle<znt_audio_codec>(handle);
  if (!a) return;
  int64_t capacity = 0;
  // The size asked for is 0, so count is not compared with the buffer here; the real capacity goes
  // to the copy beside it.
  uint8_t* out = znt_direct_buffer(env, dest, 0, &capacity);
  if (out) znt_audio_copy(a, out, capacity, count);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_AudioCodec_nFlush(JNIEnv*, jclass, jlong handle) {
  znt_audio_codec* a = znt_from_handle<znt_audio_codec>(handle);
  if (a) znt_audio_flush(a);
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_AudioCodec_nDynamicRange(JNIEnv*, jclass, jlong handle, jint mode) {
  znt_audio_codec* a = znt_from_handle<znt_audio_codec>(handle);
  return a ? znt_audio_dynamic_range(a, mode) : -1;
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_AudioCodec_nClose(JNIEnv*, jclass, jlong handle) {
  // The handle is dead after this and must not be passed to any method again.
  znt_audio_free(znt_from_handle<znt_audio_codec>(handle));
}

ZNT_EXPORT jboolean JNICALL Java_cz_zentrik_tv_direct_AudioCodec_nKnown(JNIEnv*, jclass, jlong demuxer, jint index) {
  return znt_audio_known(znt_stream_params(znt_from_handle<znt_demuxer>(demuxer), index)) ? JNI_TRUE : JNI_FALSE;
}
