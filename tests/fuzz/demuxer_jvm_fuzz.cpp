// Demuxer fuzz target through the native methods, with a HostSource in an
// embedded JVM as the host: the Java source adapter (its read and seek
// calls, what the host throws, a capacity claimed larger than the buffer)
// under the same inputs as the core demuxer target, whose layout it shares
// except where the host differs. The input's first 16 bytes steer the host
// source and the calls; the rest are the file:
//   0      largest read the source returns (short reads)
//   1-2    read call from which the source returns a failure (0: never)
//   3      that failure: -1, -2, 0 or -1000
//   4-5    read call from which the source throws (0: never)
//   6      bit 0 size unknown, 1 seeks fail, 2 seeks throw, 3 abort before
//          seeking, 4 the size is reported wrong, 5 the read capacity claimed
//          is larger than the buffer, 6 abort before the open
//   7      first packet buffer size: 16 << (value % 12)
//   8      streams 0 to 7 dropped (bit set) or kept
//   9-14   three seek targets, signed, in units of 10 ms; the largest and
//          smallest values stand for the largest and smallest times
//   15     stream index of the first seek, minus one
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavutil/mem.h>
}

#include "cz_zentrik_tv_direct_Demuxer.h"
#include "fuzz_jvm.h"

namespace {

const int kFailures[] = {-1, -2, 0, -1000};

// A packet buffer of exactly its size, so the sanitizer sees any write past it.
struct PacketBuffer {
  JNIEnv* env;
  uint8_t* bytes = nullptr;
  jobject buffer = nullptr;
  int size = 0;

  void resize(int n) {
    release();
    bytes = static_cast<uint8_t*>(malloc(static_cast<size_t>(n)));
    buffer = env->NewDirectByteBuffer(bytes, n);
    size = n;
  }
  void release() {
    if (buffer) env->DeleteLocalRef(buffer);
    free(bytes);
    bytes = nullptr;
    buffer = nullptr;
  }
};

// Reads up to `limit` packets: a packet too large for the buffer makes it
// grow to the size the engine asks for. Ends at the end of input or an error.
void read_packets(JNIEnv* env, jlong h, PacketBuffer& buf, jlongArray info, int limit, bool overclaim) {
  for (int packets = 0; packets < limit;) {
    jint claimed = overclaim ? buf.size * 2 + 1 : buf.size;
    jint r = Java_cz_zentrik_tv_direct_Demuxer_nRead(env, nullptr, h, buf.buffer, claimed, info);
    if (r > buf.size) abort();  // more than the buffer holds
    if (r > 0) {
      packets++;
    } else if (r < -1) {
      if (-r <= buf.size) abort();  // "too large" for a packet that fits
      buf.resize(-r);
    } else {
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_jvm_env();
  // When the host cannot tell the input's size, FFmpeg's demuxers allocate
  // what a header claims (an MP4 atom of 1.4 GB, filled with zeros): cap one
  // block, so that such a claim fails as it would on a device short of
  // memory instead of taking the run's time and memory.
  av_max_alloc(64 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  JNIEnv* env = fuzz_jvm_env();
  if (env->PushLocalFrame(64) != 0) abort();
  fuzz_input in{data, size};
  uint8_t chunk = in.u8();
  int fail_from = in.u16();
  int failure = kFailures[in.u8() % 4];
  int throw_from = in.u16();
  uint8_t flags = in.u8();
  int first_size = 16 << (in.u8() % 12);
  uint8_t dropped = in.u8();
  int64_t seeks[3];
  for (int64_t& s : seeks) s = in.seek_time();
  int seek_stream = static_cast<int>(in.u8() % 4) - 1;

  jobject source = fuzz_host_source(env, in.data, in.size);
  fuzz_set_int(env, source, "maxChunk", fuzz_max_chunk(chunk));
  fuzz_set_int(env, source, "failFromCall", fail_from);
  fuzz_set_int(env, source, "failResult", failure);
  fuzz_set_int(env, source, "throwFromCall", throw_from);
  fuzz_set_bool(env, source, "sizeUnknown", flags & 1);
  fuzz_set_bool(env, source, "seekFails", flags & 2);
  fuzz_set_bool(env, source, "seekThrows", flags & 4);
  if (flags & 16) fuzz_set_long(env, source, "reportedSize", static_cast<int64_t>(in.size) * (chunk & 1 ? 3 : 1) / 2);

  jlong h = Java_cz_zentrik_tv_direct_Demuxer_nCreate(env, nullptr, source);
  if (!h) abort();
  if (flags & 64) Java_cz_zentrik_tv_direct_Demuxer_nAbort(env, nullptr, h);
  jstring name = env->NewStringUTF("input");
  jint opened = Java_cz_zentrik_tv_direct_Demuxer_nOpen(env, nullptr, h, name);
  if (env->ExceptionCheck()) abort();  // the engine clears what the host threw
  jstring error = Java_cz_zentrik_tv_direct_Demuxer_nError(env, nullptr, h);
  if (!error) abort();
  if (opened < 0 && env->GetStringUTFLength(error) == 0 && opened != -12) abort();  // a failure without its text
  if (opened == 0) {
    Java_cz_zentrik_tv_direct_Demuxer_nDescribe(env, nullptr, h);
    for (int i = 0; i < 8; i++) {
      if (dropped & (1 << i)) Java_cz_zentrik_tv_direct_Demuxer_nSelect(env, nullptr, h, i, JNI_FALSE);
      Java_cz_zentrik_tv_direct_Demuxer_nExtradata(env, nullptr, h, i);
    }
    PacketBuffer buf{env};
    buf.resize(first_size);
    jlongArray info = env->NewLongArray(5);
    bool overclaim = flags & 32;
    read_packets(env, h, buf, info, 4000, overclaim);
    if (flags & 8) Java_cz_zentrik_tv_direct_Demuxer_nAbort(env, nullptr, h);
    for (int i = 0; i < 3; i++) {
      Java_cz_zentrik_tv_direct_Demuxer_nSeek(env, nullptr, h, seeks[i], i == 0 ? seek_stream : -1);
      if (env->ExceptionCheck()) abort();
      read_packets(env, h, buf, info, 64, overclaim);
    }
    Java_cz_zentrik_tv_direct_Demuxer_nDescribe(env, nullptr, h);
    buf.release();
  }
  Java_cz_zentrik_tv_direct_Demuxer_nClose(env, nullptr, h);
  if (env->ExceptionCheck()) abort();
  env->PopLocalFrame(nullptr);
  fuzz_forget_log();
  return 0;
}
