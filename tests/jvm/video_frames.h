// What the presentation tests against FFmpeg's own program share: a file's
// pictures decoded by plain FFmpeg, the program's raw pictures of the same
// file, the stand-in Surface's posted bytes laid out as those, and a decoder
// record driven through the native methods.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "cz_zentrik_tv_direct_VideoCodec.h"
#include "decode_stream.h"
#include "jvm.h"
#include "video/video.h"

// Every picture of a file's first video stream, decoded by plain FFmpeg, and
// the stream's parameters for opening the engine's decoder record. A file
// that cannot be read leaves `frames` empty after a failure: a test checks
// the count before it looks at a picture.
struct Decoded {
  std::vector<AVFrame*> frames;
  AVCodecParameters* par = avcodec_parameters_alloc();

  explicit Decoded(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
      ADD_FAILURE() << path << ": FFmpeg cannot open it";
      avformat_close_input(&fmt);
      return;
    }
    int s = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s < 0) {
      ADD_FAILURE() << path << ": no video stream";
      avformat_close_input(&fmt);
      return;
    }
    avcodec_parameters_copy(par, fmt->streams[s]->codecpar);
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, par);
    ctx->thread_count = 1;
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    decode_stream(fmt, ctx, s, [&](AVFrame* f) {
      frames.push_back(av_frame_clone(f));
      return true;
    });
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
  }
  ~Decoded() {
    for (AVFrame*& f : frames) av_frame_free(&f);
    avcodec_parameters_free(&par);
  }
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  jlong handle(size_t i) const { return reinterpret_cast<jlong>(frames.at(i)); }
};

inline bool have_reference() { return ZNT_FFMPEG_REFERENCE[0] != '\0'; }

// FFmpeg's program converting the file's first video stream with `filter`,
// raw pictures of `size` bytes each out.
inline std::vector<std::vector<uint8_t>> ffmpeg_pictures(const std::string& path, const std::string& filter,
                                                         size_t size) {
  // The program finds FFmpeg's libraries of its own build beside it.
  std::string program = ZNT_FFMPEG_REFERENCE;
  std::string lib = program.substr(0, program.rfind("/bin/")) + "/lib";
  std::string cmd = "LD_LIBRARY_PATH='" + lib + "' '" + program + "' -nostdin -v error -threads 1 -i '" + path +
                    "' -map 0:v:0 -vf '" + filter + "' -f rawvideo -";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::vector<uint8_t>> out;
  if (!p) return out;
  std::vector<uint8_t> picture(size);
  while (fread(picture.data(), 1, size, p) == size) out.push_back(picture);
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

// Where two pictures first differ, for a readable failure.
inline std::string difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); i++)
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " != " + std::to_string(want[i]);
  return "";
}

struct Surface {
  JNIEnv* env = test_jvm_env();
  jobject object;
  explicit Surface(int report_format = 0) {
    jclass cls = env->FindClass("android/view/Surface");
    object = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    env->DeleteLocalRef(cls);
    test_set_int_field(env, object, "reportFormat", report_format);
  }
  ~Surface() { env->DeleteLocalRef(object); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  int get(const char* name) { return test_get_int_field(env, object, name); }
  void set_list(const char* name, const std::vector<jint>& values) {
    jintArray a = env->NewIntArray(static_cast<jsize>(values.size()));
    env->SetIntArrayRegion(a, 0, static_cast<jsize>(values.size()), values.data());
    jclass cls = env->GetObjectClass(object);
    env->SetObjectField(object, env->GetFieldID(cls, name, "[I"), a);
    env->DeleteLocalRef(cls);
    env->DeleteLocalRef(a);
  }

  // The last posted picture's visible bytes, laid out as FFmpeg's program
  // writes them: YV12 as planar Y, U, V with tight rows; RGBX with the
  // fourth byte of each pixel zeroed (it means nothing); 10-bit RGB words
  // as they are.
  std::vector<uint8_t> picture(int width, int height) {
    jclass cls = env->GetObjectClass(object);
    auto a = static_cast<jbyteArray>(env->GetObjectField(object, env->GetFieldID(cls, "postedBytes", "[B")));
    std::vector<uint8_t> buf(a ? static_cast<size_t>(env->GetArrayLength(a)) : 0);
    if (a) env->GetByteArrayRegion(a, 0, static_cast<jsize>(buf.size()), reinterpret_cast<jbyte*>(buf.data()));
    env->DeleteLocalRef(a);
    env->DeleteLocalRef(cls);
    int stride = get("postedStride"), h = get("postedHeight"), format = get("postedFormat");
    std::vector<uint8_t> out;
    auto rows = [&](size_t offset, int line, int row_bytes, int count) {
      for (int y = 0; y < count; y++) {
        const uint8_t* row = buf.data() + offset + static_cast<size_t>(y) * line;
        out.insert(out.end(), row, row + row_bytes);
      }
    };
    if (format == WINDOW_FORMAT_RGBX_8888 || format == WINDOW_FORMAT_RGBA_1010102) {
      rows(0, stride * 4, width * 4, height);
      if (format == WINDOW_FORMAT_RGBX_8888)
        for (size_t i = 3; i < out.size(); i += 4) out[i] = 0;
      return out;
    }
    int c = znt_yv12_chroma_stride(stride);
    size_t v = static_cast<size_t>(stride) * h, u = v + static_cast<size_t>(c) * ((h + 1) / 2);
    rows(0, stride, width, height);
    rows(u, c, (width + 1) / 2, (height + 1) / 2);
    rows(v, c, (width + 1) / 2, (height + 1) / 2);
    return out;
  }
};

// A decoder record opened for the file's parameters, driven through the
// native methods as the player drives it.
struct Presenter {
  JNIEnv* env = test_jvm_env();
  jlong handle;
  explicit Presenter(const AVCodecParameters* par) : handle(reinterpret_cast<jlong>(znt_video_open(par))) {}
  ~Presenter() { Java_cz_zentrik_tv_direct_VideoCodec_nClose(env, nullptr, handle); }
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;
  int display(int kind) { return Java_cz_zentrik_tv_direct_VideoCodec_nDisplay(env, nullptr, handle, kind); }
  int render(jlong frame, Surface& s) {
    return Java_cz_zentrik_tv_direct_VideoCodec_nRender(env, nullptr, handle, frame, s.object);
  }
};
