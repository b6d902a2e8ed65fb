// Audio and video decoder fuzz target: a decoder opened through the native
// methods on one of the corpus's streams, fed that stream's real packets,
// damaged ones and packets made of input bytes, with flushes, drains and
// hurry at input-chosen points; every picture presented on a stand-in
// Surface whose buffers come back in the format, stride and height the
// input chooses. The stand-in's guard zone counts any write past a buffer.
// The input is the core decoder target's (decoder_input.h); the Surface
// stand-in takes strides modulo 4096 and heights modulo 2048, and has no lock
// that fails every time.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include "cz_zentrik_tv_direct_AudioCodec.h"
#include "cz_zentrik_tv_direct_VideoCodec.h"
#include "decoder_input.h"
#include "fuzz_jvm.h"
#include "fuzz_streams.h"
#include "jni/glue.h"

namespace {

std::vector<const fuzz_stream*> decodable;

// A direct buffer over exactly `size` bytes of its own, so the sanitizer
// sees a read or write past it.
struct Exact {
  uint8_t* bytes;
  jobject buffer;
  Exact(JNIEnv* env, const uint8_t* data, size_t size) {
    bytes = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (data) memcpy(bytes, data, size);
    buffer = env->NewDirectByteBuffer(bytes, static_cast<jlong>(size));
  }
  void release(JNIEnv* env) {
    env->DeleteLocalRef(buffer);
    free(bytes);
  }
};

struct Video {
  JNIEnv* env;
  jlong h;
  jobject surface;
  jlongArray info;
  jlong kept = 0;  // a frame held back from freeing
  bool keep;
  int tags = 0;
  bool sdr = false;  // the screen is SDR
  bool hurry = false;

  void deinterlace(int mode) {
    // Only the three modes are taken; a refused one changes nothing.
    if ((Java_cz_zentrik_tv_direct_VideoCodec_nDeinterlace(env, nullptr, h, mode) == 0) != (mode <= 2)) abort();
  }

  void take() {
    while (jlong frame = Java_cz_zentrik_tv_direct_VideoCodec_nReceive(env, nullptr, h, info)) {
      decoder_retag(reinterpret_cast<AVFrame*>(static_cast<intptr_t>(frame)), tags);
      Java_cz_zentrik_tv_direct_VideoCodec_nRender(env, nullptr, h, frame, surface);
      if (keep) {
        Java_cz_zentrik_tv_direct_VideoCodec_nFree(env, nullptr, kept);
        kept = frame;
      } else {
        Java_cz_zentrik_tv_direct_VideoCodec_nFree(env, nullptr, frame);
      }
    }
  }
  void send(const uint8_t* data, size_t size, int64_t time, bool is_dts, const decoder_trims* trims = nullptr) {
    Exact packet(env, data, size);
    for (int tries = 0; tries < 8; tries++) {
      jint r = trims ? Java_cz_zentrik_tv_direct_VideoCodec_nSendTrimmed(
                           env, nullptr, h, packet.buffer, static_cast<jint>(size), time, is_dts, trims->discard)
                     : Java_cz_zentrik_tv_direct_VideoCodec_nSend(env, nullptr, h, packet.buffer,
                                                                  static_cast<jint>(size), time, is_dts);
      take();
      if (r != 1) break;
    }
    packet.release(env);
  }
};

struct Audio {
  JNIEnv* env;
  jlong h;
  jintArray format;
  uint8_t copy_choice = 0;

  void send(const uint8_t* data, size_t size, const decoder_trims* trims = nullptr) {
    Exact packet(env, data, size);
    jint r = trims ? Java_cz_zentrik_tv_direct_AudioCodec_nDecodeTrimmed(env, nullptr, h, packet.buffer,
                                                                         static_cast<jint>(size), format,
                                                                         trims->discard, trims->start, trims->end)
                   : Java_cz_zentrik_tv_direct_AudioCodec_nDecode(env, nullptr, h, packet.buffer,
                                                                  static_cast<jint>(size), format);
    packet.release(env);
    if (r <= 0) return;
    // A destination smaller, as large as or larger than the PCM, and a count
    // that may exceed either.
    size_t room = copy_choice % 3 == 0 ? static_cast<size_t>(r) / 2 : static_cast<size_t>(r) + copy_choice % 3 - 1;
    jint count = copy_choice & 4 ? r * 2 : r;
    Exact dest(env, nullptr, room);
    Java_cz_zentrik_tv_direct_AudioCodec_nCopy(env, nullptr, h, dest.buffer, count);
    dest.release(env);
    copy_choice++;
  }
};

jobject new_surface(JNIEnv* env) {
  jclass cls = env->FindClass("android/view/Surface");
  jobject s = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
  env->DeleteLocalRef(cls);
  if (!s) abort();
  return s;
}

int get_int(JNIEnv* env, jobject object, const char* name) {
  jclass cls = env->GetObjectClass(object);
  int v = env->GetIntField(object, env->GetFieldID(cls, name, "I"));
  env->DeleteLocalRef(cls);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_jvm_env();
  // As in the demuxer target: no single block beyond 64 MB.
  av_max_alloc(64 << 20);
  for (const fuzz_stream& s : fuzz_streams())
    if ((s.kind == AVMEDIA_TYPE_VIDEO || s.kind == AVMEDIA_TYPE_AUDIO) && !s.packets.empty()) decodable.push_back(&s);
  if (decodable.empty()) abort();
  fuzz_forget_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  JNIEnv* env = fuzz_jvm_env();
  if (env->PushLocalFrame(64) != 0) abort();
  fuzz_input in{data, size};
  const decoder_setup setup = decoder_setup_read(in);
  const fuzz_stream& st = *decodable[setup.stream % decodable.size()];
  const uint8_t window = setup.window;
  const bool is_dts = setup.is_dts();

  Video video{env, 0, nullptr, env->NewLongArray(4), 0, setup.keep_frame()};
  Audio audio{env, 0, env->NewIntArray(2)};
  if (st.kind == AVMEDIA_TYPE_VIDEO) {
    video.h = Java_cz_zentrik_tv_direct_VideoCodec_nOpen(env, nullptr, znt_to_handle(st.demuxer), st.index);
    video.surface = new_surface(env);
    fuzz_set_int(env, video.surface, "reportFormat", setup.report_format);
    fuzz_set_int(env, video.surface, "reportStride", setup.report_stride % 4096);
    fuzz_set_int(env, video.surface, "reportHeight", setup.report_height % 2048);
    fuzz_set_bool(env, video.surface, "skipBytes", true);
    if (window & 8) fuzz_set_int(env, video.surface, "failLocks", 1);
    if (window & 7) {
      int offered[3], n = 0;
      if (window & 1) offered[n++] = kDecoderFormats[1];
      if (window & 2) offered[n++] = 2;
      if (window & 4) offered[n++] = 1;
      jintArray formats = env->NewIntArray(n);
      env->SetIntArrayRegion(formats, 0, n, offered);
      jclass cls = env->GetObjectClass(video.surface);
      env->SetObjectField(video.surface, env->GetFieldID(cls, "formats", "[I"), formats);
      env->DeleteLocalRef(cls);
    }
    if (!video.h) abort();  // the corpus's streams all open
    video.hurry = setup.hurry();
    Java_cz_zentrik_tv_direct_VideoCodec_nHurry(env, nullptr, video.h, video.hurry);
    video.deinterlace(setup.deinterlace());
  } else {
    audio.h = Java_cz_zentrik_tv_direct_AudioCodec_nOpen(env, nullptr, znt_to_handle(st.demuxer), st.index,
                                                         setup.downmix(), setup.float_output());
    if (!audio.h) abort();
  }

  decoder_ops ops{in, st, is_dts, video.h != 0, setup.trims()};
  decoder_op op;
  while (ops.read(&op)) {
    if (op.kind == decoder_op::kPacket) {
      if (video.h) video.send(op.packet.data(), op.packet.size(), op.time, is_dts, op.trims);
      if (audio.h) audio.send(op.packet.data(), op.packet.size(), op.trims);
    } else if (op.kind == decoder_op::kFlush) {
      // Through the method the platform's calls are the process's: the
      // stand-in's, both of them.
      if (video.h && op.match_rate >= 0 &&
          Java_cz_zentrik_tv_direct_VideoCodec_nMatchRate(env, nullptr, video.h, op.match_rate) !=
              (op.match_rate == 3 ? -1 : 2))
        abort();
      if (!op.flush) continue;
      if (video.h) Java_cz_zentrik_tv_direct_VideoCodec_nFlush(env, nullptr, video.h);
      if (audio.h) Java_cz_zentrik_tv_direct_AudioCodec_nFlush(env, nullptr, audio.h);
    } else if (op.kind == decoder_op::kDrain) {
      if (video.h) video.send(nullptr, 0, 0, false);
      if (audio.h) audio.send(nullptr, 0);
    } else if (op.kind == decoder_op::kRange) {
      if (audio.h &&
          (Java_cz_zentrik_tv_direct_AudioCodec_nDynamicRange(env, nullptr, audio.h, op.range) == 0) != (op.range <= 2))
        abort();
    } else {
      fuzz_set_int(env, video.surface, "reportStride", op.stride % 4096);
      if (op.deinterlace >= 0) video.deinterlace(op.deinterlace);
      if (op.hurry_switch) {
        video.hurry = !video.hurry;
        Java_cz_zentrik_tv_direct_VideoCodec_nHurry(env, nullptr, video.h, video.hurry);
      }
      video.tags = op.tags;
      if (op.screen_switch &&
          Java_cz_zentrik_tv_direct_VideoCodec_nDisplay(env, nullptr, video.h, (video.sdr = !video.sdr) ? 1 : 0) != 0)
        abort();
    }
  }
  if (video.h) {
    video.send(nullptr, 0, 0, false);
    Java_cz_zentrik_tv_direct_VideoCodec_nRelease(env, nullptr, video.h);
    Java_cz_zentrik_tv_direct_VideoCodec_nClose(env, nullptr, video.h);
    if (video.kept) {
      // A frame handle stays the host's after its decoder is closed: a
      // second decoder shows it, then it is freed.
      jlong second = Java_cz_zentrik_tv_direct_VideoCodec_nOpen(env, nullptr, znt_to_handle(st.demuxer), st.index);
      Java_cz_zentrik_tv_direct_VideoCodec_nRender(env, nullptr, second, video.kept, video.surface);
      Java_cz_zentrik_tv_direct_VideoCodec_nFree(env, nullptr, video.kept);
      Java_cz_zentrik_tv_direct_VideoCodec_nClose(env, nullptr, second);
    }
    // Nothing written outside a locked buffer, and every window given back.
    if (get_int(env, video.surface, "overruns") != 0) abort();
    if (get_int(env, video.surface, "liveWindows") != 0) abort();
  }
  if (audio.h) Java_cz_zentrik_tv_direct_AudioCodec_nClose(env, nullptr, audio.h);
  if (env->ExceptionCheck()) abort();
  env->PopLocalFrame(nullptr);
  fuzz_forget_log();
  return 0;
}
