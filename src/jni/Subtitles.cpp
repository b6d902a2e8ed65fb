// cz.zentrik.tv.direct.Subtitles
#include "subtitles/subtitles.h"

#include "bridge/bridge.h"
#include "demux/demuxer.h"

#define SUBTITLES(name) JNICALL Java_cz_zentrik_tv_direct_Subtitles_##name

namespace {

znt_subtitles* from(jlong handle) { return znt_from_handle<znt_subtitles>(handle); }

// A string for the length of one call; null for a null string.
struct utf {
  JNIEnv* env;
  jstring s;
  const char* chars;
  utf(JNIEnv* e, jstring str) : env(e), s(str), chars(str ? e->GetStringUTFChars(str, nullptr) : nullptr) {}
  ~utf() {
    if (chars) env->ReleaseStringUTFChars(s, chars);
  }
  utf(const utf&) = delete;
  utf& operator=(const utf&) = delete;
};

}  // namespace

ZNT_EXPORT jlong SUBTITLES(nCreate)(JNIEnv* env, jclass, jstring default_font, jstring default_family) {
  utf font(env, default_font), family(env, default_family);
  return znt_to_handle(znt_subtitles_create(font.chars, family.chars));
}

ZNT_EXPORT void SUBTITLES(nClose)(JNIEnv*, jclass, jlong handle) { znt_subtitles_release(from(handle)); }

ZNT_EXPORT void SUBTITLES(nAddFont)(JNIEnv* env, jclass, jlong handle, jstring name, jlong demuxer, jint stream_index) {
  znt_subtitles* s = from(handle);
  if (!s) return;
  const AVCodecParameters* par = znt_stream_params(znt_from_handle<znt_demuxer>(demuxer), stream_index);
  if (!par || par->extradata_size < 1) return;
  utf font_name(env, name);
  if (font_name.chars) znt_subtitles_add_font(s, font_name.chars, par->extradata, par->extradata_size);
}

ZNT_EXPORT void SUBTITLES(nFontsReady)(JNIEnv* env, jclass, jlong handle, jstring default_font,
                                       jstring default_family) {
  znt_subtitles* s = from(handle);
  if (!s) return;
  utf font(env, default_font), family(env, default_family);
  if (font.chars && family.chars) znt_subtitles_fonts_ready(s, font.chars, family.chars);
}

ZNT_EXPORT void SUBTITLES(nScale)(JNIEnv*, jclass, jlong handle, jdouble scale) {
  if (znt_subtitles* s = from(handle)) znt_subtitles_scale(s, scale);
}

ZNT_EXPORT void SUBTITLES(nPlace)(JNIEnv*, jclass, jlong handle, jint x, jint y, jint width, jint height,
                                  jint source_width, jint source_height) {
  if (znt_subtitles* s = from(handle)) znt_subtitles_place(s, x, y, width, height, source_width, source_height);
}

ZNT_EXPORT jboolean SUBTITLES(nOpenTrack)(JNIEnv*, jclass, jlong handle, jlong demuxer, jint stream_index,
                                          jint default_width, jint default_height) {
  znt_subtitles* s = from(handle);
  if (!s) return JNI_FALSE;
  const AVCodecParameters* par = znt_stream_params(znt_from_handle<znt_demuxer>(demuxer), stream_index);
  return znt_subtitles_open_track(s, par, default_width, default_height) ? JNI_TRUE : JNI_FALSE;
}

ZNT_EXPORT void SUBTITLES(nCloseTrack)(JNIEnv*, jclass, jlong handle) {
  if (znt_subtitles* s = from(handle)) znt_subtitles_close_track(s);
}

ZNT_EXPORT void SUBTITLES(nFlush)(JNIEnv*, jclass, jlong handle) {
  if (znt_subtitles* s = from(handle)) znt_subtitles_flush(s);
}

ZNT_EXPORT void SUBTITLES(nFeed)(JNIEnv* env, jclass, jlong handle, jobject buffer, jint size, jlong pts_us,
                                 jlong duration_us) {
  znt_subtitles* s = from(handle);
  if (!s || !buffer) return;
  // A size beyond what the buffer really holds (or a buffer that is not
  // direct: no address, capacity -1) drops the packet rather than read past it.
  const uint8_t* data = static_cast<const uint8_t*>(env->GetDirectBufferAddress(buffer));
  if (!data || size < 0 || env->GetDirectBufferCapacity(buffer) < size) return;
  znt_subtitles_feed(s, data, size, pts_us, duration_us);
}

ZNT_EXPORT jint SUBTITLES(nRender)(JNIEnv* env, jclass, jlong handle, jlong now_ms, jobject bitmap, jintArray bounds) {
  znt_subtitles* s = from(handle);
  if (!s) return 0;
  jint box[4];
  int result = 0;
  if (!znt_subtitles_render(env, s, now_ms, bitmap, box, &result)) return 0;
  if (bounds) env->SetIntArrayRegion(bounds, 0, 4, box);
  return result;
}
