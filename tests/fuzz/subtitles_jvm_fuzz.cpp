// Subtitle fuzz target: a Subtitles instance made through the native methods,
// a track opened on one of the corpus's subtitle streams (text: ASS, SSA,
// SubRip, WebVTT; bitmap: DVD, DVB, PGS; a teletext stream's pages), fed its real packets at shifted times
// and packets of input bytes, composited into stand-in Bitmaps of input-
// chosen sizes and strides at input-chosen times, placed and scaled by
// input values. The Bitmap stand-in's guard zones count any write outside
// the locked pixels. The input is the core subtitle target's
// (subtitles_input.h); every operation here does what its values say, and a
// Bitmap's lock does not fail.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include "cz_zentrik_tv_direct_Subtitles.h"
#include "demux/demuxer.h"
#include "fuzz_jvm.h"
#include "fuzz_streams.h"
#include "jni/glue.h"
#include "subtitles_input.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

std::vector<const fuzz_stream*> subtitle_streams;

void feed(JNIEnv* env, jlong h, const uint8_t* data, size_t size, int64_t pts, int64_t duration, bool captions) {
  // Exactly the packet's bytes, so the sanitizer sees a read past them.
  uint8_t* bytes = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (size) memcpy(bytes, data, size);
  jobject buffer = env->NewDirectByteBuffer(bytes, static_cast<jlong>(size));
  if (captions)
    Java_cz_zentrik_tv_direct_Subtitles_nFeedCaptions(env, nullptr, h, buffer, static_cast<jint>(size), pts);
  else
    Java_cz_zentrik_tv_direct_Subtitles_nFeed(env, nullptr, h, buffer, static_cast<jint>(size), pts, duration);
  env->DeleteLocalRef(buffer);
  free(bytes);
}

void render(JNIEnv* env, jlong h, int64_t now_ms, int width, int height, int stride, jintArray bounds) {
  jclass cls = env->FindClass("android/graphics/Bitmap");
  jobject bitmap = env->NewObject(cls, env->GetMethodID(cls, "<init>", "(III)V"), width, height, stride);
  if (!bitmap) abort();
  Java_cz_zentrik_tv_direct_Subtitles_nRender(env, nullptr, h, now_ms, bitmap, bounds);
  jfieldID overruns = env->GetFieldID(cls, "overruns", "I");
  jfieldID locked = env->GetFieldID(cls, "locked", "Z");
  if (env->GetIntField(bitmap, overruns) != 0) abort();  // a write outside the pixels
  if (env->GetBooleanField(bitmap, locked)) abort();     // left locked
  env->DeleteLocalRef(bitmap);
  env->DeleteLocalRef(cls);
}

// The stream's track: a teletext stream opens as one of its pages.
void open_track(JNIEnv* env, jlong h, const fuzz_stream& st, const subtitles_setup& setup) {
  const jlong demuxer = znt_to_handle(st.demuxer);
  if (znt_stream_params(st.demuxer, st.index)->codec_id == AV_CODEC_ID_DVB_TELETEXT)
    Java_cz_zentrik_tv_direct_Subtitles_nOpenTeletext(env, nullptr, h, demuxer, st.index, setup.teletext_page());
  else
    Java_cz_zentrik_tv_direct_Subtitles_nOpenTrack(env, nullptr, h, demuxer, st.index, setup.default_width,
                                                   setup.default_height);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_jvm_env();
  av_max_alloc(64 << 20);
  for (const fuzz_stream& s : fuzz_streams())
    if (s.kind == AVMEDIA_TYPE_SUBTITLE && !s.packets.empty()) subtitle_streams.push_back(&s);
  if (subtitle_streams.empty()) abort();
  fuzz_forget_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  JNIEnv* env = fuzz_jvm_env();
  if (env->PushLocalFrame(64) != 0) abort();
  fuzz_input in{data, size};
  const subtitles_setup setup = subtitles_setup_read(in);
  const fuzz_stream& st = *subtitle_streams[setup.stream % subtitle_streams.size()];

  jstring font = env->NewStringUTF(kFont);
  jstring family = env->NewStringUTF("Noto Sans");
  jlong h = Java_cz_zentrik_tv_direct_Subtitles_nCreate(env, nullptr, font, family);
  if (!h) abort();
  Java_cz_zentrik_tv_direct_Subtitles_nFontsReady(env, nullptr, h, font, family);
  open_track(env, h, st, setup);
  jintArray bounds = env->NewIntArray(4);

  subtitles_ops ops{in, st};
  subtitles_op op;
  bool captions = false;
  while (ops.read(&op)) {
    switch (op.kind) {
      case subtitles_op::kFeed:
        feed(env, h, op.bytes, op.size, op.pts, op.duration, captions && op.input_bytes);
        break;
      case subtitles_op::kComposite:
        render(env, h, op.now, op.width, op.height, op.stride < 0 ? 0 : op.stride, bounds);
        break;
      case subtitles_op::kPlace:
        Java_cz_zentrik_tv_direct_Subtitles_nPlace(env, nullptr, h, op.place[0], op.place[1], op.place[2], op.place[3],
                                                   op.place[4], op.place[5]);
        break;
      case subtitles_op::kScale:
        Java_cz_zentrik_tv_direct_Subtitles_nScale(env, nullptr, h, op.scale);
        break;
      case subtitles_op::kReopen:
        Java_cz_zentrik_tv_direct_Subtitles_nCloseTrack(env, nullptr, h);
        captions = op.captions != 0;
        if (captions)
          Java_cz_zentrik_tv_direct_Subtitles_nOpenCaptions(env, nullptr, h, op.captions, nullptr, nullptr);
        else
          open_track(env, h, st, setup);
        break;
      case subtitles_op::kFlush:
        Java_cz_zentrik_tv_direct_Subtitles_nFlush(env, nullptr, h);
        break;
    }
  }
  Java_cz_zentrik_tv_direct_Subtitles_nClose(env, nullptr, h);
  if (env->ExceptionCheck()) abort();
  env->PopLocalFrame(nullptr);
  fuzz_forget_log();
  return 0;
}
