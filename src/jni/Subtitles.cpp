// cz.zentrik.tv.direct.Subtitles
#include "subtitles/subtitles.h"

#include <android/bitmap.h>
#include <string.h>

#include <algorithm>

#include "cz_zentrik_tv_direct_Subtitles.h"
#include "demux/demuxer.h"
#include "glue.h"
#include "subtitles/captions.h"
#include "subtitles/system_fonts.h"
#include "subtitles/teletext.h"

namespace {

// Connects a Java subtitle player to the native one, which lives behind a handle. Fonts and tracks
// are taken from a demuxer's streams, packets are fed in with their times, and nRender composites
// what is due at a given moment into an Android bitmap. For that it wraps the bitmap in a canvas
// whose lock and unlock callbacks reach the pixels through JNI. Captions have their own open and
// feed methods, which need no demuxer. Apart from nCreate, the methods do nothing or answer a
// failure when the handle gives no object.
znt_subtitles* from(jlong handle) { return znt_from_handle<znt_subtitles>(handle); }

// The compositor's canvas over an android.graphics.Bitmap: its pixels are
// locked only when something is drawn.
struct bitmap_host {
  // Both fields are good only on the calling thread and during the JNI call that supplied them, so
  // this record must not outlive nRender.
  JNIEnv* env;
  jobject bitmap;
};

uint8_t* lock_bitmap(void* host) {
  bitmap_host* b = static_cast<bitmap_host*>(host);
  void* pixels = nullptr;
  if (AndroidBitmap_lockPixels(b->env, b->bitmap, &pixels) < 0) return nullptr;
  // A lock that succeeded without giving an address is undone at once: the caller sees null, just
  // as for a failed lock, and so has nothing to unlock.
  if (!pixels) AndroidBitmap_unlockPixels(b->env, b->bitmap);
  return static_cast<uint8_t*>(pixels);
}

// Belongs after a lock_bitmap that returned pixels; its null answers leave nothing locked.
void unlock_bitmap(void* host) {
  bitmap_host* b = static_cast<bitmap_host*>(host);
  AndroidBitmap_unlockPixels(b->env, b->bitmap);
}

// The canvas for `bitmap`; false when its info cannot be read. Rows hold at
// most stride / 4 pixels whatever the width says: nothing is written past a
// row's end, nor past the last row.
bool bitmap_canvas(JNIEnv* env, jobject bitmap, bitmap_host* host, znt_canvas* c) {
  AndroidBitmapInfo info;
  memset(&info, 0, sizeof(info));
  if (!bitmap || AndroidBitmap_getInfo(env, bitmap, &info) < 0) return false;
  *host = bitmap_host{env, bitmap};
  // The bitmap info is unsigned 32-bit. Each value is cut to INT32_MAX before the cast, so none
  // turns negative in the canvas.
  c->stride = static_cast<int32_t>(std::min<uint32_t>(info.stride, INT32_MAX));
  // A pixel is counted as 4 bytes: a stride of 400 holds 100 pixels, so a stated width of 120
  // becomes 100. This also keeps the width far below INT32_MAX.
  c->width = static_cast<int32_t>(std::min<uint32_t>(info.width, static_cast<uint32_t>(c->stride) / 4));
  c->height = static_cast<int32_t>(std::min<uint32_t>(info.height, INT32_MAX));
  c->lock_pixels = lock_bitmap;
  c->unlock_pixels = unlock_bitmap;
  // The canvas only borrows the host record, so the caller has to keep both alive until drawing
  // has finished.
  c->host = host;
  return true;
}

// Stream `index` of the demuxer behind `demuxer`, or null.
const AVStream* demuxer_stream(jlong demuxer, jint index) {
  znt_demuxer* d = znt_from_handle<znt_demuxer>(demuxer);
  // The parameters exist for the slots the demuxer has, and only for them.
  if (!znt_stream_params(d, index)) return nullptr;
  return znt_demuxer_format(d)->streams[index];
}

}  // namespace

ZNT_EXPORT jlong JNICALL Java_cz_zentrik_tv_direct_Subtitles_nCreate(JNIEnv* env, jclass, jstring default_font,
                                                                     jstring default_family) {
  znt_utf font(env, default_font), family(env, default_family);
  // A missing font or family goes on as null here, whereas nFontsReady does nothing unless it has
  // both.
  return znt_to_handle(znt_subtitles_create(font.chars, family.chars));
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Subtitles_nClose(JNIEnv*, jclass, jlong handle) {
  // The handle must not be used again after this.
  znt_subtitles_free(from(handle));
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Subtitles_nAddFont(JNIEnv* env, jclass, jlong handle, jstring name,
                                                                     jlong demuxer, jint stream_index) {
  znt_subtitles* s = from(handle);
  if (!s) return;
  const AVCodecParameters* par = znt_stream_params(znt_from_handle<znt_demuxer>(demuxer), stream_index);
  // A font attached to the container is carried as the extradata of its own stream, so a stream
  // without any has no font to add.
  if (!par || par->extradata_size < 1) return;
  znt_utf font_name(env, name);
  // Without the characters of the name the font is left out.
  if (font_name.chars) znt_subtitles_add_font(s, font_name.chars, par->extradata, par->extradata_size);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Subtitles_nFontsReady(JNIEnv* env, jclass, jlong handle,
                                                                        jstring default_font, jstring default_family) {
  znt_subtitles* s = from(handle);
  if (!s) return;
  znt_utf font(env, default_font), family(env, default_family);
  // Both strings are required: if either is missing, the call has no effect and the fonts are not
  // declared ready.
  if (font.chars && family.chars) znt_subtitles_fonts_ready(s, font.chars, family.chars);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Subtitles_nScale(JNIEnv*, jclass, jlong handle, jdouble scale) {
  if (znt_subtitles* s = from(handle)) znt_subtitles_scale(s, scale);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Subtitles_nPlace(JNIEnv*, jclass, jlong handle, jint x, jint y,
                                                                   jint width, jint height, jint source_width,
                                                                   jint source_height) {
  if (znt_subtitles* s = from(handle)) znt_subtitles_place(s, x, y, width, height, source_width, source_height);
}

ZNT_EXPORT jboolean JNICALL Java_cz_zentrik_tv_direct_Subtitles_nOpenTrack(JNIEnv*, jclass, jlong handle, jlong demuxer,
                                                                           jint stream_index, jint default_width,
                                                                           jint default_height) {
  znt_subtitles* s = from(handle);
  if (!s) return JNI_FALSE;
  const AVCodecParameters* par = znt_stream_params(znt_from_handle<znt_demuxer>(demuxer), stream_index);
  return znt_subtitles_open_track(s, par, default_width, default_height) ? JNI_TRUE : JNI_FALSE;
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Subtitles_nCloseTrack(JNIEnv*, jclass, jlong handle) {
  if (znt_subtitles* s = from(handle)) znt_subtitles_close_track(s);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Subtitles_nFlush(JNIEnv*, jclass, jlong handle) {
  if (znt_subtitles* s = from(handle)) znt_subtitles_flush(s);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Subtitles_nFeed(JNIEnv* env, jclass, jlong handle, jobject buffer,
                                                                  jint size, jlong pts_us, jlong duration_us) {
  znt_subtitles* s = from(handle);
  if (!s || !buffer) return;
  // A size beyond what the buffer really holds drops the packet rather than
  // read past it.
  const uint8_t* data = znt_direct_buffer(env, buffer, size);
  // An empty packet in a direct buffer still goes through; a negative size does not.
  if (!data || size < 0) return;
  // Packet times are in microseconds here, while nRender takes its moment in milliseconds.
  znt_subtitles_feed(s, data, size, pts_us, duration_us);
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_Subtitles_nRender(JNIEnv* env, jclass, jlong handle, jlong now_ms,
                                                                    jobject bitmap, jintArray bounds) {
  znt_subtitles* s = from(handle);
  if (!s) return 0;
  bitmap_host host;
  znt_canvas canvas;
  // A bitmap that is null or cannot be described answers 0, and the bounds array is left as it
  // was.
  if (!bitmap_canvas(env, bitmap, &host, &canvas)) return 0;
  jint box[4];
  const int result = znt_subtitles_composite(s, now_ms, &canvas, box);
  // The box is handed over whatever the result was. The host may pass null if it does not want it;
  // otherwise the array needs at least four elements.
  if (bounds) env->SetIntArrayRegion(bounds, 0, 4, box);
  return result;
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_Subtitles_nSystemFonts(JNIEnv* env, jclass, jlong handle,
                                                                         jstring folder, jstring cache_folder) {
  znt_subtitles* s = from(handle);
  if (!s) return ZNT_SYSTEM_FONTS_REFUSED;
  znt_utf folder_chars(env, folder), cache_chars(env, cache_folder);
  // A folder given whose characters the VM could not copy is refused, not
  // taken for none.
  if (folder && !folder_chars.chars) return ZNT_SYSTEM_FONTS_REFUSED;
  // A cache folder whose characters could not be obtained goes on as null, the same as none; only
  // the font folder is refused for that.
  return znt_subtitles_system_fonts(s, folder_chars.chars, cache_chars.chars);
}

ZNT_EXPORT jboolean JNICALL Java_cz_zentrik_tv_direct_Subtitles_nOpenCaptions(JNIEnv* env, jclass, jlong handle,
                                                                              jint channel, jstring font,
                                                                              jstring family) {
  znt_subtitles* s = from(handle);
  if (!s) return JNI_FALSE;
  znt_utf font_file(env, font), font_family(env, family);
  // A string the VM could not copy is not taken for none.
  if ((font && !font_file.chars) || (family && !font_family.chars)) return JNI_FALSE;
  // After the check above, a null here can only mean that the host gave no font or no family. The
  // captions are chosen by channel number, not by a stream of a demuxer.
  return znt_subtitles_open_captions(s, channel, font_file.chars, font_family.chars) ? JNI_TRUE : JNI_FALSE;
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Subtitles_nFeedCaptions(JNIEnv* env, jclass, jlong handle,
                                                                          jobject buffer, jint size, jlong pts_us) {
  znt_subtitles* s = from(handle);
  if (!s || size < 0) return;
  // A size of 0 is a valid feed: the buffer is not looked at and may be null, and the captions get
  // the time with no data. nFeed, in contrast, drops every call without a buffer.
  const uint8_t* data = size > 0 ? znt_direct_buffer(env, buffer, size) : nullptr;
  if (size > 0 && !data) return;
  znt_subtitles_feed_captions(s, data, size, pts_us);
}

ZNT_EXPORT jbyteArray JNICALL Java_cz_zentrik_tv_direct_Subtitles_nTeletextPages(JNIEnv* env, jclass, jlong demuxer,
                                                                                 jint stream_index) {
  const AVStream* st = demuxer_stream(demuxer, stream_index);
  if (!st) return nullptr;
  AVBPrint text;
  av_bprint_init(&text, 0, AV_BPRINT_SIZE_UNLIMITED);
  jbyteArray out = nullptr;
  if (znt_teletext_describe(st, &text) == 0) {
    out = env->NewByteArray(static_cast<jsize>(text.len));
    if (out) env->SetByteArrayRegion(out, 0, static_cast<jsize>(text.len), reinterpret_cast<const jbyte*>(text.str));
  }
  av_bprint_finalize(&text, nullptr);
  return out;
}

ZNT_EXPORT jboolean JNICALL Java_cz_zentrik_tv_direct_Subtitles_nOpenTeletext(JNIEnv*, jclass, jlong handle,
                                                                              jlong demuxer, jint stream_index,
                                                                              jint page) {
  znt_subtitles* s = from(handle);
  if (!s) return JNI_FALSE;
  return znt_subtitles_open_teletext(s, demuxer_stream(demuxer, stream_index), page) ? JNI_TRUE : JNI_FALSE;
}
