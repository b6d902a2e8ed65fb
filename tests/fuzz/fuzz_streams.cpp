#include "fuzz_streams.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavformat/avformat.h>
}

#include "demux/demuxer.h"
#include "fuzz_jvm.h"

extern "C" {
jlong Java_cz_zentrik_tv_direct_Demuxer_nCreate(JNIEnv*, jclass, jobject);
jint Java_cz_zentrik_tv_direct_Demuxer_nOpen(JNIEnv*, jclass, jlong, jstring);
jint Java_cz_zentrik_tv_direct_Demuxer_nRead(JNIEnv*, jclass, jlong, jobject, jint, jlongArray);
}

namespace {

const size_t kHeader = 16;  // the demuxer target's steering bytes
const size_t kMaxPackets = 64;

void load(JNIEnv* env, const std::filesystem::path& file, std::vector<fuzz_stream>& out) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the seeds without injected faults.
  if (bytes.size() <= kHeader || std::any_of(bytes.begin(), bytes.begin() + 7, [](uint8_t b) { return b != 0; }))
    return;
  jobject source = fuzz_host_source(env, bytes.data() + kHeader, bytes.size() - kHeader);
  jlong h = Java_cz_zentrik_tv_direct_Demuxer_nCreate(env, nullptr, source);
  jstring name = env->NewStringUTF(file.filename().c_str());
  if (!h || Java_cz_zentrik_tv_direct_Demuxer_nOpen(env, nullptr, h, name) != 0) abort();
  env->DeleteLocalRef(name);
  env->DeleteLocalRef(source);
  // Demuxers stay open until the process ends.
  const AVFormatContext* fmt = znt_demuxer_format(znt_from_handle<znt_demuxer>(h));
  size_t first = out.size();
  for (unsigned i = 0; i < fmt->nb_streams; i++)
    out.push_back({h, static_cast<int>(i), fmt->streams[i]->codecpar->codec_type, {}});
  std::vector<uint8_t> buf(1 << 20);
  jobject direct = env->NewDirectByteBuffer(buf.data(), static_cast<jlong>(buf.size()));
  jlongArray info = env->NewLongArray(5);
  for (;;) {
    jint r = Java_cz_zentrik_tv_direct_Demuxer_nRead(env, nullptr, h, direct, static_cast<jint>(buf.size()), info);
    if (r <= 0) break;
    jlong v[5];
    env->GetLongArrayRegion(info, 0, 5, v);
    size_t at = first + static_cast<size_t>(v[0]);
    if (at >= out.size() || out[at].packets.size() >= kMaxPackets) continue;
    out[at].packets.push_back({std::vector<uint8_t>(buf.begin(), buf.begin() + r), v[1], v[2], v[3]});
  }
  env->DeleteLocalRef(info);
  env->DeleteLocalRef(direct);
}

}  // namespace

const std::vector<fuzz_stream>& fuzz_streams(JNIEnv* env) {
  static std::vector<fuzz_stream>* streams = nullptr;
  if (streams) return *streams;
  streams = new std::vector<fuzz_stream>;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(ZNT_FUZZ_SEEDS)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) load(env, f, *streams);
  return *streams;
}
