// cz.zentrik.tv.direct.VideoCodec
#include <android/native_window_jni.h>

#include <type_traits>

#include "cz_zentrik_tv_direct_VideoCodec.h"
#include "demux/demuxer.h"
#include "glue.h"
#include "video/captions.h"
#include "video/deinterlace.h"
#include "video/hdr_screen.h"
#include "video/match_rate.h"
#include "video/tonemap.h"
#include "video/tonemap_lut.h"
#include "video/video.h"

namespace {

// Gives the bound Surface up: the record releases its window and hands back
// the global reference that was its origin.
void unbind(JNIEnv* env, znt_video_codec* v) {
  jobject surface = static_cast<jobject>(znt_video_detach(v));
  if (surface) env->DeleteGlobalRef(surface);
}

// Binds the record to `surface` unless it is bound to it already. The
// reference stays even without a window, so that the same surface is
// answered at once next time without asking the platform again.
void bind(JNIEnv* env, znt_video_codec* v, jobject surface) {
  jobject bound = static_cast<jobject>(znt_video_origin(v));
  if (bound && env->IsSameObject(bound, surface)) return;
  unbind(env, v);
  jobject ref = env->NewGlobalRef(surface);
  znt_video_attach(v, ANativeWindow_fromSurface(env, surface), ref);
}

}  // namespace

ZNT_EXPORT jlong JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nOpen(JNIEnv*, jclass, jlong demuxer, jint stream_index) {
  znt_demuxer* d = znt_from_handle<znt_demuxer>(demuxer);
  if (!d) return 0;
  return znt_to_handle(znt_video_open(znt_stream_params(d, stream_index), znt_stream_fps(d, stream_index)));
}

namespace {

jint send(JNIEnv* env, jlong handle, jobject packet, jint size, jlong time_us, jboolean is_decoding_time,
          bool discard) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  if (!v) return -1;
  const uint8_t* data = nullptr;
  if (size > 0) {
    data = znt_direct_buffer(env, packet, size);
    if (!data) return -1;
  }
  return znt_video_send(v, data, size, time_us, is_decoding_time, discard);
}

}  // namespace

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nSend(JNIEnv* env, jclass, jlong handle, jobject packet,
                                                                   jint size, jlong time_us,
                                                                   jboolean is_decoding_time) {
  return send(env, handle, packet, size, time_us, is_decoding_time, false);
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nSendTrimmed(JNIEnv* env, jclass, jlong handle,
                                                                          jobject packet, jint size, jlong time_us,
                                                                          jboolean is_decoding_time, jboolean discard) {
  return send(env, handle, packet, size, time_us, is_decoding_time, discard);
}

ZNT_EXPORT jlong JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nReceive(JNIEnv* env, jclass, jlong handle,
                                                                       jlongArray frame_info) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  // Without an array the picture would reach the host without its time and
  // size: leave it in the decoder.
  if (!v || !frame_info) return 0;
  static_assert(std::is_same_v<jlong, int64_t>);
  jlong meta[4];
  AVFrame* frame = znt_video_receive(v, meta);
  if (frame) env->SetLongArrayRegion(frame_info, 0, 4, meta);
  return znt_to_handle(frame);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nFree(JNIEnv*, jclass, jlong frame) {
  AVFrame* f = znt_from_handle<AVFrame>(frame);
  av_frame_free(&f);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nHurry(JNIEnv*, jclass, jlong handle, jboolean hurry) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  if (v) znt_video_hurry(v, hurry);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nFlush(JNIEnv*, jclass, jlong handle) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  if (v) znt_video_flush(v);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nClose(JNIEnv* env, jclass, jlong handle) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  if (!v) return;
  unbind(env, v);
  znt_video_free(v);
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nRender(JNIEnv* env, jclass, jlong handle, jlong frame,
                                                                     jobject surface) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  const AVFrame* f = znt_from_handle<AVFrame>(frame);
  // Nothing to draw, or nowhere to draw it: the binding stays as it is.
  if (!v || !f || !surface) return 0;
  bind(env, v, surface);
  return znt_video_render(v, f);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nRelease(JNIEnv* env, jclass, jlong handle) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  if (v) unbind(env, v);
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nDeinterlace(JNIEnv*, jclass, jlong handle, jint mode) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  return v ? znt_video_deinterlace(v, mode) : -1;
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nCaptions(JNIEnv*, jclass, jlong handle, jboolean on) {
  if (znt_video_codec* v = znt_from_handle<znt_video_codec>(handle)) znt_video_captions(v, on);
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nCaptionData(JNIEnv* env, jclass, jlong handle,
                                                                          jlong frame, jobject buffer, jint capacity,
                                                                          jlongArray info) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  const AVFrame* f = znt_from_handle<AVFrame>(frame);
  // An array too short for the time and the count takes nothing: the data
  // stays to be handed out.
  if (!v || !f || !info || capacity < 0 || env->GetArrayLength(info) < 2) return 0;
  // A buffer that does not hold `capacity` bytes takes nothing.
  uint8_t* dst = znt_direct_buffer(env, buffer, capacity);
  jlong meta[2];
  const int n = znt_video_caption_data(v, f, dst, dst ? capacity : 0, meta);
  if (n != 0) env->SetLongArrayRegion(info, 0, 2, meta);
  return n;
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nCaptionServices(JNIEnv*, jclass, jlong handle) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  return v ? znt_video_caption_services(v) : 0;
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nDisplay(JNIEnv*, jclass, jlong handle, jint kind) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  return v ? znt_video_screen(v, kind) : -1;
}

static_assert(cz_zentrik_tv_direct_VideoCodec_DISPLAY_HDR == ZNT_DISPLAY_HDR);
static_assert(cz_zentrik_tv_direct_VideoCodec_RENDERED_HDR == ZNT_DRAWN_HDR);
static_assert(cz_zentrik_tv_direct_VideoCodec_HDR_METADATA_VALUES == ZNT_HDR_METADATA_VALUES);
static_assert(cz_zentrik_tv_direct_VideoCodec_HDR_HAS_MASTERING == ZNT_HDR_HAS_MASTERING &&
              cz_zentrik_tv_direct_VideoCodec_HDR_HAS_LIGHT_LEVEL == ZNT_HDR_HAS_LIGHT_LEVEL &&
              cz_zentrik_tv_direct_VideoCodec_HDR_HAS_HDR10PLUS == ZNT_HDR_HAS_HDR10PLUS);

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nHdrMetadata(JNIEnv* env, jclass, jlong frame,
                                                                          jfloatArray values) {
  const AVFrame* f = znt_from_handle<AVFrame>(frame);
  if (!f || !values || env->GetArrayLength(values) < ZNT_HDR_METADATA_VALUES) return -1;
  static_assert(std::is_same_v<jfloat, float>);
  float out[ZNT_HDR_METADATA_VALUES];
  const int has = znt_hdr_metadata(f, out);
  env->SetFloatArrayRegion(values, 0, ZNT_HDR_METADATA_VALUES, out);
  return has;
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nMatchRate(JNIEnv*, jclass, jlong handle, jint strategy) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  return v ? znt_video_match_rate(v, strategy) : -1;
}

ZNT_EXPORT jfloat JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nPresentedRate(JNIEnv*, jclass, jlong handle) {
  znt_video_codec* v = znt_from_handle<znt_video_codec>(handle);
  return v ? znt_video_presented_rate(v) : 0;
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_VideoCodec_nToneMapCache(JNIEnv* env, jclass, jstring folder) {
  znt_utf chars(env, folder);
  // A folder whose characters the VM could not copy is refused, not taken
  // for none.
  if (folder && !chars.chars) return -1;
  return znt_tonemap_cache_folder(chars.chars);
}
