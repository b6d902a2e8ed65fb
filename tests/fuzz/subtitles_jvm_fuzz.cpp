// Subtitle fuzz target: a Subtitles instance made through the native methods,
// a track opened on one of the corpus's subtitle streams (text: ASS, SSA,
// SubRip, WebVTT; bitmap: DVD, DVB, PGS), fed its real packets at shifted times
// and packets of input bytes, composited into stand-in Bitmaps of input-
// chosen sizes and strides at input-chosen times, placed and scaled by
// input values. The Bitmap stand-in's guard zones count any write outside
// the locked pixels.
//   0      stream (among the corpus's subtitle streams)
//   1-2    default width, 3-4 default height given to nOpenTrack
// Then operations until the input ends, each a byte and its arguments:
//   0-1    the stream's next real packet, its time shifted by a signed
//          16-bit count of 10 ms
//   2      a packet of up to 1023 input bytes with its time and duration
//   3-4    nRender at a signed 32-bit time in ms into a bitmap of up to
//          1920x1080 whose stride is 4 x width plus a signed byte
//   5      nPlace with six signed 16-bit values;  6  nScale
//   7      nFlush, or with the next byte odd nCloseTrack and a reopen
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
#include "fuzz_jvm.h"
#include "fuzz_streams.h"
#include "jni/glue.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
const double kScales[] = {0, -1, 0.25, 1, 1.5, 4, 1000, NAN, INFINITY};

std::vector<const fuzz_stream*> subtitle_streams;

void feed(JNIEnv* env, jlong h, const uint8_t* data, size_t size, int64_t pts, int64_t duration) {
  // Exactly the packet's bytes, so the sanitizer sees a read past them.
  uint8_t* bytes = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (size) memcpy(bytes, data, size);
  jobject buffer = env->NewDirectByteBuffer(bytes, static_cast<jlong>(size));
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
  const fuzz_stream& st = *subtitle_streams[in.u8() % subtitle_streams.size()];
  int default_width = in.u16() % 4096, default_height = in.u16() % 4096;

  jstring font = env->NewStringUTF(kFont);
  jstring family = env->NewStringUTF("Noto Sans");
  jlong h = Java_cz_zentrik_tv_direct_Subtitles_nCreate(env, nullptr, font, family);
  if (!h) abort();
  Java_cz_zentrik_tv_direct_Subtitles_nFontsReady(env, nullptr, h, font, family);
  Java_cz_zentrik_tv_direct_Subtitles_nOpenTrack(env, nullptr, h, znt_to_handle(st.demuxer), st.index, default_width,
                                                 default_height);
  jintArray bounds = env->NewIntArray(4);

  size_t next = 0;
  for (int ops = 0; in.size && ops < 200; ops++) {
    switch (in.u8() % 8) {
      case 0:
      case 1: {
        if (next >= st.packets.size()) break;
        const fuzz_packet& p = st.packets[next++];
        int64_t shift = static_cast<int16_t>(in.u16()) * int64_t{10000};
        int64_t pts = p.pts == AV_NOPTS_VALUE ? p.pts : p.pts + shift;
        feed(env, h, p.bytes.data(), p.bytes.size(), pts, p.duration);
        break;
      }
      case 2: {
        size_t n;
        const uint8_t* bytes = in.take(in.u16() % 1024, &n);
        int64_t pts = static_cast<int32_t>(in.u32()) * int64_t{1000};
        int64_t duration = in.u16() * int64_t{1000};
        feed(env, h, bytes, n, pts, duration);
        break;
      }
      case 3:
      case 4: {
        int64_t now = static_cast<int32_t>(in.u32());
        int width = in.u16() % 1921, height = in.u16() % 1081;
        int stride = width * 4 + static_cast<int8_t>(in.u8());
        render(env, h, now, width, height, stride < 0 ? 0 : stride, bounds);
        break;
      }
      case 5: {
        int v[6];
        for (int& x : v) x = static_cast<int16_t>(in.u16());
        Java_cz_zentrik_tv_direct_Subtitles_nPlace(env, nullptr, h, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
      }
      case 6:
        Java_cz_zentrik_tv_direct_Subtitles_nScale(env, nullptr, h, kScales[in.u8() % 9]);
        break;
      default:
        if (in.u8() & 1) {
          Java_cz_zentrik_tv_direct_Subtitles_nCloseTrack(env, nullptr, h);
          Java_cz_zentrik_tv_direct_Subtitles_nOpenTrack(env, nullptr, h, znt_to_handle(st.demuxer), st.index,
                                                         default_width, default_height);
          next = 0;
        } else {
          Java_cz_zentrik_tv_direct_Subtitles_nFlush(env, nullptr, h);
        }
    }
  }
  Java_cz_zentrik_tv_direct_Subtitles_nClose(env, nullptr, h);
  if (env->ExceptionCheck()) abort();
  env->PopLocalFrame(nullptr);
  fuzz_forget_log();
  return 0;
}
