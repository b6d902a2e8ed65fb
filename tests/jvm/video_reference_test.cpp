// What the engine's video decoder and presentation deliver, compared with an
// independent decode of the same file: FFmpeg's own demuxer on the file, its
// own decode loop, no code of the engine. The engine is driven the way the
// player drives it, through the native methods of libzntplay.so (resolved
// with dlsym) over a HostSource, and draws onto the stand-in Surface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "jvm.h"

namespace {

constexpr int32_t kYv12 = 0x32315659;
constexpr int32_t kRgbx = 2;
constexpr int64_t kNoTime = AV_NOPTS_VALUE;

// The native methods, as the JVM would bind them.
struct Natives {
  jlong (*demuxer_create)(JNIEnv*, jclass, jobject);
  jint (*demuxer_open)(JNIEnv*, jclass, jlong, jstring);
  void (*demuxer_close)(JNIEnv*, jclass, jlong);
  void (*demuxer_select)(JNIEnv*, jclass, jlong, jint, jboolean);
  jint (*demuxer_read)(JNIEnv*, jclass, jlong, jobject, jint, jlongArray);
  jint (*demuxer_seek)(JNIEnv*, jclass, jlong, jlong, jint);
  jlong (*open)(JNIEnv*, jclass, jlong, jint);
  jint (*send)(JNIEnv*, jclass, jlong, jobject, jint, jlong, jboolean);
  jlong (*receive)(JNIEnv*, jclass, jlong, jlongArray);
  void (*free)(JNIEnv*, jclass, jlong);
  void (*flush)(JNIEnv*, jclass, jlong);
  void (*close)(JNIEnv*, jclass, jlong);
  jint (*render)(JNIEnv*, jclass, jlong, jlong, jobject);
};

template <typename F>
void resolve(void* lib, F* fn, const char* name) {
  *fn = reinterpret_cast<F>(dlsym(lib, name));
  EXPECT_NE(*fn, nullptr) << name;
}

const Natives& natives() {
  static Natives n = [] {
    Natives f{};
    void* lib = dlopen(ZNT_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    EXPECT_NE(lib, nullptr) << dlerror();
    if (!lib) std::abort();
#define D(fn, method) resolve(lib, &f.fn, "Java_cz_zentrik_tv_direct_" method)
    D(demuxer_create, "Demuxer_nCreate");
    D(demuxer_open, "Demuxer_nOpen");
    D(demuxer_close, "Demuxer_nClose");
    D(demuxer_select, "Demuxer_nSelect");
    D(demuxer_read, "Demuxer_nRead");
    D(demuxer_seek, "Demuxer_nSeek");
    D(open, "VideoCodec_nOpen");
    D(send, "VideoCodec_nSend");
    D(receive, "VideoCodec_nReceive");
    D(free, "VideoCodec_nFree");
    D(flush, "VideoCodec_nFlush");
    D(close, "VideoCodec_nClose");
    D(render, "VideoCodec_nRender");
#undef D
    return f;
  }();
  return n;
}

// Visible bytes of every plane, row by row, folded into one FNV-1a sum.
uint64_t picture_sum(const AVFrame* f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(f->format));
  uint64_t h = 1469598103934665603ull;
  for (int p = 0; p < planes; p++) {
    bool chroma = p == 1 || p == 2;
    int w = chroma ? AV_CEIL_RSHIFT(f->width, d->log2_chroma_w) : f->width;
    int rows = chroma ? AV_CEIL_RSHIFT(f->height, d->log2_chroma_h) : f->height;
    int bytes = w * ((d->comp[0].depth + 7) / 8);
    for (int y = 0; y < rows; y++) {
      const uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
      for (int x = 0; x < bytes; x++) h = (h ^ row[x]) * 1099511628211ull;
    }
  }
  return h;
}

int64_t aspect_of(AVRational sar) {
  if (sar.num < 1 || sar.den < 1) return 1000000;
  return av_rescale(1000000, sar.num, sar.den);
}

struct Picture {
  int64_t time = kNoTime;
  int64_t width = 0, height = 0, aspect = 0;
  uint64_t sum = 0;
  bool key = false;
};

bool operator==(const Picture& a, const Picture& b) {
  return a.time == b.time && a.width == b.width && a.height == b.height && a.aspect == b.aspect && a.sum == b.sum;
}

std::ostream& operator<<(std::ostream& o, const Picture& p) {
  return o << "{time " << p.time << ", " << p.width << "x" << p.height << ", aspect " << p.aspect << ", sum "
           << std::hex << p.sum << std::dec << "}";
}

// A plain FFmpeg decode of a file's first video stream: every picture with
// its time in microseconds on the player's axis (the container start time
// taken off, except in Matroska), kept for the plane comparisons.
struct Reference {
  int stream = -1;
  std::vector<Picture> pictures;
  std::vector<AVFrame*> frames;

  explicit Reference(const std::string& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
      ADD_FAILURE() << path << ": FFmpeg cannot open it";
      avformat_close_input(&fmt);
      return;
    }
    stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* st = fmt->streams[stream];
    int64_t start = 0;
    if (strncmp(fmt->iformat->name, "matroska", 8) != 0 && fmt->start_time != AV_NOPTS_VALUE) start = fmt->start_time;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = 1;
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto take = [&] {
      while (avcodec_receive_frame(ctx, f) == 0) {
        Picture p;
        int64_t t = f->best_effort_timestamp;
        p.time = t == AV_NOPTS_VALUE ? kNoTime : av_rescale_q(t, st->time_base, AVRational{1, 1000000}) - start;
        p.width = f->width;
        p.height = f->height;
        p.aspect = aspect_of(f->sample_aspect_ratio);
        p.sum = picture_sum(f);
        p.key = (f->flags & AV_FRAME_FLAG_KEY) != 0;
        pictures.push_back(p);
        frames.push_back(av_frame_clone(f));
        av_frame_unref(f);
      }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == stream) avcodec_send_packet(ctx, pkt);
      av_packet_unref(pkt);
      take();
    }
    avcodec_send_packet(ctx, nullptr);
    take();
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
  }
  ~Reference() {
    for (AVFrame*& f : frames) av_frame_free(&f);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  int at(int64_t time) const {
    for (size_t i = 0; i < pictures.size(); i++)
      if (pictures[i].time == time) return static_cast<int>(i);
    return -1;
  }
};

// One file played through the engine: a demuxer over a HostSource with only
// the video stream selected, and a video decoder on it.
struct Engine {
  JNIEnv* env = test_jvm_env();
  const Natives& n = natives();
  jobject source = nullptr;
  jlong demuxer = 0, codec = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16);
  jobject direct = nullptr;
  jlongArray info = env->NewLongArray(5);
  jlongArray meta = env->NewLongArray(4);
  int stream;
  bool pending = false, drained = false;
  int pending_size = 0;
  int64_t pending_time = 0;
  bool pending_dts = false;

  Engine(const char* media, int video_stream) : stream(video_stream) {
    source = test_host_source(env, media);
    demuxer = n.demuxer_create(env, nullptr, source);
    jstring name = env->NewStringUTF(media);
    EXPECT_EQ(n.demuxer_open(env, nullptr, demuxer, name), 0) << media;
    env->DeleteLocalRef(name);
    for (int i = 0; i < 16; i++) n.demuxer_select(env, nullptr, demuxer, i, i == stream);
    codec = n.open(env, nullptr, demuxer, stream);
    EXPECT_NE(codec, 0) << media;
    wrap();
  }
  ~Engine() {
    n.close(env, nullptr, codec);
    n.demuxer_close(env, nullptr, demuxer);
    for (jobject o : {source, direct, static_cast<jobject>(info), static_cast<jobject>(meta)}) env->DeleteLocalRef(o);
  }
  void wrap() {
    if (direct) env->DeleteLocalRef(direct);
    direct = env->NewDirectByteBuffer(buffer.data(), static_cast<jlong>(buffer.size()));
  }

  // The next picture as a frame handle (the caller frees it), 0 at the end.
  jlong next(Picture* p) {
    for (;;) {
      jlong frame = n.receive(env, nullptr, codec, meta);
      if (frame) {
        jlong m[4];
        env->GetLongArrayRegion(meta, 0, 4, m);
        auto* f = reinterpret_cast<AVFrame*>(static_cast<intptr_t>(frame));
        *p = Picture{m[0], m[1], m[2], m[3], picture_sum(f), false};
        return frame;
      }
      if (pending) {
        // The decoder was full; its output has been taken, so the packet goes in now.
        pending = false;
        int s = n.send(env, nullptr, codec, direct, pending_size, pending_time, pending_dts);
        if (s != 0) {
          ADD_FAILURE() << "resent packet: " << s;
          return 0;
        }
        continue;
      }
      if (drained) return 0;
      jint r = n.demuxer_read(env, nullptr, demuxer, direct, static_cast<jint>(buffer.size()), info);
      if (r < -1) {
        buffer.resize(static_cast<size_t>(-r));
        wrap();
        continue;
      }
      if (r == -1) {
        ADD_FAILURE() << "nRead failed";
        return 0;
      }
      if (r == 0) {
        EXPECT_EQ(n.send(env, nullptr, codec, direct, 0, 0, false), 0);
        drained = true;
        continue;
      }
      jlong i[5];
      env->GetLongArrayRegion(info, 0, 5, i);
      if (i[0] != stream) continue;
      bool dts = i[1] == kNoTime;
      int64_t time = dts ? i[2] : i[1];
      int s = n.send(env, nullptr, codec, direct, r, time, dts);
      EXPECT_GE(s, 0);
      if (s == 1) {
        pending = true;
        pending_size = r;
        pending_time = time;
        pending_dts = dts;
      }
    }
  }
  void free(jlong frame) { n.free(env, nullptr, frame); }
  int seek(int64_t time) {
    int r = n.demuxer_seek(env, nullptr, demuxer, time, -1);
    n.flush(env, nullptr, codec);
    pending = drained = false;
    return r;
  }
};

struct Case {
  const char* media;
  const char* what;
  // The file the reference decodes: the same one, except for packed MPEG-4,
  // which FFmpeg's decoder does not unpack by itself; the unpacked original
  // holds the pictures it must give.
  const char* reference = nullptr;
  // FFmpeg's transport stream demuxer, after a seek, starts reading past the
  // key frame it found (a plain FFmpeg program seeking the same way gets the
  // same packets), so there the check waits for the next key frame.
  bool exact_seek = true;
};

// Every codec and shape the player meets, straight through and after seeks.
const Case kFiles[] = {
    {"h264.mkv", "H.264 8-bit, B-frames, avcC in Matroska"},
    {"h264.ts", "H.264 in MPEG-TS, start time 1.4 s", nullptr, false},
    {"hevc8.mp4", "HEVC Main, hvcC in MP4"},
    {"hevc.mkv", "HEVC Main10"},
    {"hevc10-2020.mkv", "HEVC Main10, BT.2020"},
    {"mpeg4-packed.avi", "MPEG-4 part 2, packed B-frames", "mpeg4.avi"},
    {"mpeg2.ts", "MPEG-2 in MPEG-TS, sample aspect 16/11", nullptr, false},
    {"vp9.webm", "VP9"},
    {"vp9-odd.webm", "VP9 317x179"},
    {"av1.mkv", "AV1 through dav1d"},
    {"mjpeg.avi", "Motion JPEG, full range"},
    {"h264-full.mkv", "H.264 full range"},
    {"h264-720.mkv", "H.264 720 lines"},
    {"switch.ts", "H.264 320x240 then 176x144 in one transport stream", nullptr, false},
};

std::string reference_of(const Case& c) { return test_media(c.reference ? c.reference : c.media); }

TEST(VideoReference, EveryPictureMatchesAPlainFfmpegDecode) {
  for (const Case& c : kFiles) {
    SCOPED_TRACE(std::string(c.media) + ": " + c.what);
    Reference ref(reference_of(c));
    ASSERT_GE(ref.stream, 0);
    ASSERT_GT(ref.pictures.size(), 4u);
    Engine e(c.media, ref.stream);
    std::vector<Picture> got;
    Picture p;
    while (jlong frame = e.next(&p)) {
      got.push_back(p);
      e.free(frame);
    }
    ASSERT_EQ(got.size(), ref.pictures.size());
    for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], ref.pictures[i]) << "picture " << i;
  }
}

TEST(VideoReference, FirstPictureAfterASeekToAKeyFrameIsThatKeyFrame) {
  for (const Case& c : kFiles) {
    SCOPED_TRACE(std::string(c.media) + ": " + c.what);
    Reference ref(reference_of(c));
    std::vector<int64_t> keys;
    for (const Picture& p : ref.pictures)
      if (p.key) keys.push_back(p.time);
    Engine e(c.media, ref.stream);
    // Backwards, so every seek but the first goes against the direction of
    // reading; the start last.
    for (size_t k = keys.size(); k-- > 0;) {
      SCOPED_TRACE("seek to " + std::to_string(keys[k]));
      int64_t want = keys[k];
      if (!c.exact_seek) {
        if (k + 1 == keys.size()) continue;
        want = keys[k + 1];
      }
      ASSERT_EQ(e.seek(keys[k]), 0);
      Picture p;
      jlong frame;
      while ((frame = e.next(&p)) != 0) {
        e.free(frame);
        if (c.exact_seek || p.time == want) break;
      }
      ASSERT_NE(frame, 0);
      EXPECT_EQ(p, ref.pictures[static_cast<size_t>(ref.at(want))]);
    }
  }
}

}  // namespace
