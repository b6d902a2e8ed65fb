// The C functions other native code of the app resolves from the loaded
// library: found by dlsym in libzntplay.so itself and working on a demuxer
// that the library's own entry points opened.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "cz_zentrik_tv_direct_Demuxer.h"
#include "demux/demuxer_internal.h"
#include "jvm.h"

namespace {

using params_fn = AVCodecParameters* (*)(znt_demuxer*, int32_t);
using format_fn = AVFormatContext* (*)(znt_demuxer*);
using create_fn = decltype(&Java_cz_zentrik_tv_direct_Demuxer_nCreate);
using open_fn = decltype(&Java_cz_zentrik_tv_direct_Demuxer_nOpen);
using close_fn = decltype(&Java_cz_zentrik_tv_direct_Demuxer_nClose);

template <typename F>
F resolve(void* lib, const char* name) {
  return reinterpret_cast<F>(dlsym(lib, name));
}

int first_of(const AVFormatContext* fmt, AVMediaType type) {
  for (unsigned i = 0; i < fmt->nb_streams; i++)
    if (fmt->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
  return -1;
}

TEST(Exports, StreamParamsAndFormatResolveFromTheLibrary) {
  // Kept loaded: the library installs its FFmpeg log callback when a
  // demuxer is created.
  void* lib = dlopen(ZNT_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto params = resolve<params_fn>(lib, "znt_stream_params");
  auto format = resolve<format_fn>(lib, "znt_demuxer_format");
  auto create = resolve<create_fn>(lib, "Java_cz_zentrik_tv_direct_Demuxer_nCreate");
  auto open = resolve<open_fn>(lib, "Java_cz_zentrik_tv_direct_Demuxer_nOpen");
  auto close = resolve<close_fn>(lib, "Java_cz_zentrik_tv_direct_Demuxer_nClose");
  ASSERT_TRUE(params && format && create && open && close);

  EXPECT_EQ(params(nullptr, 0), nullptr);
  EXPECT_EQ(format(nullptr), nullptr);

  JNIEnv* env = test_jvm_env();
  jobject source = test_host_source(env, "h264.mp4");
  ASSERT_NE(source, nullptr);
  jlong handle = create(env, nullptr, source);
  ASSERT_NE(handle, 0);
  jstring name = env->NewStringUTF("h264.mp4");
  ASSERT_EQ(open(env, nullptr, handle, name), 0);
  auto* d = reinterpret_cast<znt_demuxer*>(static_cast<intptr_t>(handle));

  AVFormatContext* fmt = format(d);
  ASSERT_NE(fmt, nullptr);
  EXPECT_EQ(fmt, d->fmt);
  EXPECT_NE(strstr(fmt->iformat->name, "mp4"), nullptr);

  // H.264 in avcC form: the parameters are the filter's, whose extradata is
  // in start-code form, not the container's avcC record.
  int video = first_of(fmt, AVMEDIA_TYPE_VIDEO);
  ASSERT_GE(video, 0);
  const AVCodecParameters* container = fmt->streams[video]->codecpar;
  ASSERT_GT(container->extradata_size, 0);
  EXPECT_EQ(container->extradata[0], 1);
  AVCodecParameters* filtered = params(d, video);
  ASSERT_NE(filtered, nullptr);
  EXPECT_NE(filtered, container);
  EXPECT_EQ(filtered->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(filtered->width, container->width);
  ASSERT_GE(filtered->extradata_size, 4);
  static const uint8_t start_code[4] = {0, 0, 0, 1};
  EXPECT_EQ(memcmp(filtered->extradata, start_code, 4), 0);

  // An unfiltered stream: the container's own parameters.
  int audio = first_of(fmt, AVMEDIA_TYPE_AUDIO);
  ASSERT_GE(audio, 0);
  EXPECT_EQ(params(d, audio), fmt->streams[audio]->codecpar);

  const int count = static_cast<int>(fmt->nb_streams);
  for (int index : {-1, count, count + 100, INT32_MIN}) EXPECT_EQ(params(d, index), nullptr) << index;

  close(env, nullptr, handle);
  env->DeleteLocalRef(name);
  env->DeleteLocalRef(source);
}

}  // namespace
