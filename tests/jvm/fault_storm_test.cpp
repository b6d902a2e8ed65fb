// Whole playbacks through every subsystem while the host's source fails at
// one call after another: each run must end in a clean end or a reported
// failure with its text, and (in the sanitizer build) leak nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demux/demuxer.h"
#include "jvm.h"
#include "video/video.h"

namespace {

struct Outcome {
  int result = 0;       // last read result (0 clean end, -1 failure) or the failed seek's
  int packets = 0;      // packets delivered
  uint64_t digest = 0;  // over every delivered packet's bytes and info
  int frames = 0;       // pictures decoded
  int host_reads = 0;   // read calls the host saw
  int host_seeks = 0;   // seek calls the host saw
  std::string error;    // nError's text at the end
};

uint64_t mix(uint64_t h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

void take_frames(JNIEnv* env, znt_video_codec* v, jobject surface, Outcome& o) {
  int64_t meta[4];
  while (AVFrame* f = znt_video_receive(v, meta)) {
    o.frames++;
    znt_video_render(env, v, f, surface);
    av_frame_free(&f);
  }
}

// The host's playback: open, decode the video stream and show its pictures,
// read to the end with a seek back to one second half-way, drain.
Outcome play(const char* media, int chunk, const char* fault, int call) {
  JNIEnv* env = test_jvm_env();
  Outcome o;
  jobject source = test_host_source(env, media);
  test_set_int_field(env, source, "maxChunk", chunk);
  if (!strcmp(fault, "-1") || !strcmp(fault, "-2")) {
    test_set_int_field(env, source, "failFromCall", call);
    test_set_int_field(env, source, "failResult", atoi(fault));
  } else if (!strcmp(fault, "exception")) {
    test_set_int_field(env, source, "throwFromCall", call);
  } else if (!strcmp(fault, "short")) {
    test_set_int_field(env, source, "shortCall", call);
  } else if (!strcmp(fault, "seek")) {
    test_set_int_field(env, source, "seekFailFromCall", call);
  }
  jclass surface_class = env->FindClass("android/view/Surface");
  jobject surface = env->NewObject(surface_class, env->GetMethodID(surface_class, "<init>", "()V"));
  test_set_bool_field(env, surface, "skipBytes", true);

  znt_demuxer* d = znt_demuxer_create(env, source);
  EXPECT_NE(d, nullptr);
  znt_video_codec* v = nullptr;
  o.result = znt_demuxer_open(env, d, media);
  if (o.result == 0) {
    for (int32_t i = 0; i < d->slot_count && !v; i++)
      if (d->fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) v = znt_video_open(znt_stream_params(d, i));
    EXPECT_NE(v, nullptr);
    std::vector<uint8_t> buf(4096);
    int64_t info[5];
    bool seeked = false;
    for (;;) {
      int r = znt_demuxer_read(env, d, buf.data(), static_cast<int64_t>(buf.size()), info);
      if (r < -1) {
        buf.resize(static_cast<size_t>(-r));
        continue;
      }
      if (r <= 0) {
        o.result = r;
        break;
      }
      o.packets++;
      o.digest = mix(mix(o.digest, buf.data(), static_cast<size_t>(r)), info, sizeof info);
      if (v && d->fmt->streams[info[0]]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        int64_t t = info[1] != AV_NOPTS_VALUE ? info[1] : info[2];
        while (znt_video_send(v, buf.data(), r, t, info[1] == AV_NOPTS_VALUE) == 1) take_frames(env, v, surface, o);
        take_frames(env, v, surface, o);
      }
      if (o.packets == 40 && !seeked) {
        seeked = true;
        if (znt_demuxer_seek(env, d, 1000000, -1) < 0) {
          o.result = -1;
          break;
        }
        if (v) znt_video_flush(v);
      }
    }
    if (v && o.result == 0) {
      znt_video_send(v, nullptr, 0, 0, false);
      take_frames(env, v, surface, o);
    }
  }
  o.error = d->error;
  o.host_reads = test_get_int_field(env, source, "readCalls");
  jclass cls = env->GetObjectClass(source);
  jobject whences = env->GetObjectField(source, env->GetFieldID(cls, "seekWhences", "Ljava/util/List;"));
  jclass list_class = env->GetObjectClass(whences);
  o.host_seeks = env->CallIntMethod(whences, env->GetMethodID(list_class, "size", "()I"));
  EXPECT_FALSE(env->ExceptionCheck());
  znt_video_release(env, v);
  znt_demuxer_release(env, d);
  for (jobject ref : {source, surface, static_cast<jobject>(surface_class), static_cast<jobject>(cls), whences,
                      static_cast<jobject>(list_class)})
    env->DeleteLocalRef(ref);
  return o;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

TEST(FaultStorm, EveryReadAndSeekCallFailingInTurn) {
  struct File {
    const char* media;
    int chunk;
  } files[] = {{"h264.mkv", 8192}, {"late-part2.ts", 2048}};
  for (const File& file : files) {
    SCOPED_TRACE(file.media);
    Outcome clean = play(file.media, file.chunk, "none", 0);
    ASSERT_EQ(clean.result, 0) << clean.error;
    ASSERT_GT(clean.frames, 0);
    ASSERT_GT(clean.host_seeks, 0);
    for (const char* fault : {"-1", "-2", "exception", "short", "seek"}) {
      int last = !strcmp(fault, "seek") ? clean.host_seeks : clean.host_reads;
      for (int call = 1; call <= last; call++) {
        SCOPED_TRACE(std::string(fault) + " at call " + std::to_string(call));
        Outcome o = play(file.media, file.chunk, fault, call);
        if (!strcmp(fault, "short")) {
          // One short read changes nothing FFmpeg delivers.
          EXPECT_EQ(o.result, 0) << o.error;
          EXPECT_EQ(o.packets, clean.packets);
          EXPECT_EQ(o.digest, clean.digest);
          continue;
        }
        EXPECT_TRUE(o.result == 0 || o.result < 0) << o.result;
        // A failure always leaves its text; the text names the operation.
        if (o.result < 0) {
          EXPECT_TRUE(starts_with(o.error, "open: ") || starts_with(o.error, "streams: ") ||
                      starts_with(o.error, "read: ") || starts_with(o.error, "seek: "))
              << o.error;
        }
      }
    }
  }
}

}  // namespace
