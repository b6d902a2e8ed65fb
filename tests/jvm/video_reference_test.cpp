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

#include "cz_zentrik_tv_direct_Demuxer.h"
#include "cz_zentrik_tv_direct_VideoCodec.h"
#include "decode_stream.h"
#include "jvm.h"

namespace {

constexpr int32_t kYv12 = 0x32315659;
constexpr int32_t kRgbx = 2;
constexpr int64_t kNoTime = AV_NOPTS_VALUE;

// The native methods, as the JVM would bind them.
// Their types come from the headers javac -h made.
#define NATIVE(cls, method) decltype(&Java_cz_zentrik_tv_direct_##cls##_##method)
struct Natives {
  NATIVE(Demuxer, nCreate) demuxer_create;
  NATIVE(Demuxer, nOpen) demuxer_open;
  NATIVE(Demuxer, nClose) demuxer_close;
  NATIVE(Demuxer, nSelect) demuxer_select;
  NATIVE(Demuxer, nRead) demuxer_read;
  NATIVE(Demuxer, nSeek) demuxer_seek;
  NATIVE(VideoCodec, nOpen) open;
  NATIVE(VideoCodec, nSend) send;
  NATIVE(VideoCodec, nReceive) receive;
  NATIVE(VideoCodec, nFree) free;
  NATIVE(VideoCodec, nFlush) flush;
  NATIVE(VideoCodec, nClose) close;
  NATIVE(VideoCodec, nRender) render;
};
#undef NATIVE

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
    if (stream < 0) {
      ADD_FAILURE() << path << ": no video stream";
      avformat_close_input(&fmt);
      return;
    }
    const AVStream* st = fmt->streams[stream];
    int64_t start = 0;
    if (strncmp(fmt->iformat->name, "matroska", 8) != 0 && fmt->start_time != AV_NOPTS_VALUE) start = fmt->start_time;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = 1;
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    decode_stream(fmt, ctx, stream, [&](AVFrame* f) {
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
      return true;
    });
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
      int at = ref.at(want);
      ASSERT_GE(at, 0);
      EXPECT_EQ(p, ref.pictures[static_cast<size_t>(at)]);
    }
  }
}

// The stand-in Surface: steering fields set, what was posted read back.
struct Surface {
  JNIEnv* env = test_jvm_env();
  jobject object;
  explicit Surface(int report_stride = 0, int report_format = 0) {
    jclass cls = env->FindClass("android/view/Surface");
    object = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    env->DeleteLocalRef(cls);
    test_set_int_field(env, object, "reportStride", report_stride);
    test_set_int_field(env, object, "reportFormat", report_format);
  }
  ~Surface() { env->DeleteLocalRef(object); }
  int get(const char* name) { return test_get_int_field(env, object, name); }
  std::vector<uint8_t> posted() {
    jclass cls = env->GetObjectClass(object);
    auto a = static_cast<jbyteArray>(env->GetObjectField(object, env->GetFieldID(cls, "postedBytes", "[B")));
    std::vector<uint8_t> out(a ? static_cast<size_t>(env->GetArrayLength(a)) : 0);
    if (a) env->GetByteArrayRegion(a, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
    env->DeleteLocalRef(a);
    env->DeleteLocalRef(cls);
    return out;
  }
};

// A YV12 buffer of the given stride for the picture, laid out as a window
// hands it out (Y, then V, then U; chroma rows half the stride rounded up to
// 16), every byte 0xAB as the stand-in fills a fresh buffer.
struct Yv12 {
  int stride, chroma, height;
  std::vector<uint8_t> bytes;
  Yv12(int s, int h) : stride(s), chroma(((s + 1) / 2 + 15) / 16 * 16), height(h) {
    bytes.assign(static_cast<size_t>(s) * h + 2 * static_cast<size_t>(chroma) * ((h + 1) / 2), 0xAB);
  }
  uint8_t* y() { return bytes.data(); }
  uint8_t* v() { return y() + static_cast<ptrdiff_t>(stride) * height; }
  uint8_t* u() { return v() + static_cast<ptrdiff_t>(chroma) * ((height + 1) / 2); }
};

// The picture's own planes, row by row, into a YV12 buffer.
std::vector<uint8_t> copied(const AVFrame* f, int stride) {
  Yv12 b(stride, f->height);
  int wc = (f->width + 1) / 2, hc = (f->height + 1) / 2;
  for (int y = 0; y < f->height; y++)
    memcpy(b.y() + static_cast<ptrdiff_t>(y) * stride, f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0],
           static_cast<size_t>(f->width));
  for (int y = 0; y < hc; y++) {
    memcpy(b.u() + static_cast<ptrdiff_t>(y) * b.chroma, f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1],
           static_cast<size_t>(wc));
    memcpy(b.v() + static_cast<ptrdiff_t>(y) * b.chroma, f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2],
           static_cast<size_t>(wc));
  }
  return b.bytes;
}

// swscale's conversion of the picture with the matrix `table` (SWS_CS_*),
// fast bilinear, full or limited range in as the picture says, limited out,
// no scaling: into a YV12 buffer, or into RGBX rows of `stride` pixels.
std::vector<uint8_t> swscaled(const AVFrame* f, bool yv12, int stride, int table) {
  SwsContext* sws =
      sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                     yv12 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_RGB0, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  EXPECT_NE(sws, nullptr);
  const int* t = sws_getCoefficients(table);
  sws_setColorspaceDetails(sws, t, f->color_range == AVCOL_RANGE_JPEG ? 1 : 0, t, 0, 0, 1 << 16, 1 << 16);
  std::vector<uint8_t> out;
  if (yv12) {
    Yv12 b(stride, f->height);
    uint8_t* const dst[4] = {b.y(), b.u(), b.v(), nullptr};
    const int lines[4] = {stride, b.chroma, b.chroma, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, lines);
    out = std::move(b.bytes);
  } else {
    out.assign(static_cast<size_t>(stride) * f->height * 4, 0xAB);
    uint8_t* const dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int lines[4] = {stride * 4, 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, lines);
  }
  sws_freeContext(sws);
  return out;
}

// Where two buffers first differ, for a readable failure.
std::string first_difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int stride_bytes) {
  if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); i++)
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + " (row " + std::to_string(i / static_cast<size_t>(stride_bytes)) +
             " of the luma stride): " + std::to_string(got[i]) + " != " + std::to_string(want[i]);
  return "";
}

// RGB only: the fourth byte of an RGBX pixel means nothing.
bool same_rgb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (i % 4 != 3 && a[i] != b[i]) return false;
  return true;
}

TEST(VideoPresentation, Yv12CopyIsThePlanesByteForByte) {
  // 8-bit 4:2:0 limited range: copied, at the window's own stride and at a
  // wider (and for the odd picture, odd) one; bytes beyond the picture stay
  // as the window handed them out.
  const char* files[] = {"h264.mkv", "hevc8.mp4", "mpeg2.ts", "vp9.webm", "vp9-odd.webm", "av1.mkv", "switch.ts"};
  for (const char* media : files) {
    SCOPED_TRACE(media);
    Reference ref(test_media(media));
    ASSERT_FALSE(ref.pictures.empty());
    Engine e(media, ref.stream);
    int wide = static_cast<int>(ref.pictures[0].width) + 100;
    Surface own, wider(wide);
    Picture p;
    size_t i = 0;
    while (jlong frame = e.next(&p)) {
      ASSERT_LT(i, ref.frames.size());
      const AVFrame* want = ref.frames[i];
      ASSERT_EQ(want->format, AV_PIX_FMT_YUV420P);
      for (Surface* s : {&own, &wider}) {
        ASSERT_EQ(e.n.render(e.env, nullptr, e.codec, frame, s->object), 1);
        ASSERT_EQ(s->get("postedFormat"), kYv12);
        int stride = s->get("postedStride");
        ASSERT_EQ(stride, s == &wider ? wide : (want->width + 15) / 16 * 16);
        std::string diff = first_difference(s->posted(), copied(want, stride), stride);
        ASSERT_EQ(diff, "") << "picture " << i << ", stride " << stride;
      }
      e.free(frame);
      i++;
    }
    EXPECT_EQ(i, ref.frames.size());
    EXPECT_EQ(own.get("posted"), static_cast<int>(i));
  }
}

TEST(VideoPresentation, Yv12CopyOfPicturesMadeInTheTest) {
  // Planes as tight as the window's rows (one block copy per plane), odd
  // sizes, and a single pixel, filled with noise.
  struct Shape {
    int width, height, align;
  } shapes[] = {{320, 240, 1}, {320, 240, 64}, {317, 179, 1}, {2, 2, 1}, {1, 1, 1}, {33, 1, 1}};
  Reference ref(test_media("h264.mkv"));
  Engine e("h264.mkv", ref.stream);
  uint32_t seed = 1;
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(std::to_string(sh.width) + "x" + std::to_string(sh.height) + " align " + std::to_string(sh.align));
    AVFrame* f = av_frame_alloc();
    f->width = sh.width;
    f->height = sh.height;
    f->format = AV_PIX_FMT_YUV420P;
    ASSERT_EQ(av_frame_get_buffer(f, sh.align), 0);
    for (int p = 0; p < 3; p++) {
      int rows = p ? (sh.height + 1) / 2 : sh.height;
      for (int i = 0; i < f->linesize[p] * rows; i++)
        f->data[p][i] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    }
    Surface s;
    ASSERT_EQ(e.n.render(e.env, nullptr, e.codec, reinterpret_cast<jlong>(f), s.object), 1);
    int stride = s.get("postedStride");
    EXPECT_EQ(first_difference(s.posted(), copied(f, stride), stride), "");
    av_frame_free(&f);
  }
}

struct Converted {
  const char* media;
  int table;  // the matrix the picture's colour space and height call for
  const char* why;
};

TEST(VideoPresentation, Yv12ConversionIsSwscaleWithTheSameCoefficients) {
  // Full range and 10-bit pictures go through swscale into the YV12 planes.
  const Converted cases[] = {
      {"mjpeg.avi", SWS_CS_ITU601, "yuvj420p, full range"},
      {"h264-full.mkv", SWS_CS_ITU601, "H.264 full range"},
      {"hevc.mkv", SWS_CS_ITU601, "10-bit, 240 lines, no matrix in the bitstream"},
      {"hevc10-2020.mkv", SWS_CS_BT2020, "10-bit BT.2020"},
  };
  for (const Converted& c : cases) {
    SCOPED_TRACE(std::string(c.media) + ": " + c.why);
    Reference ref(test_media(c.media));
    Engine e(c.media, ref.stream);
    Surface s;
    Picture p;
    for (size_t i = 0; i < 5; i++) {
      jlong frame = e.next(&p);
      ASSERT_NE(frame, 0);
      ASSERT_LT(i, ref.frames.size());
      const AVFrame* want = ref.frames[i];
      ASSERT_EQ(e.n.render(e.env, nullptr, e.codec, frame, s.object), 1);
      e.free(frame);
      ASSERT_EQ(s.get("postedFormat"), kYv12);
      int stride = s.get("postedStride");
      std::vector<uint8_t> got = s.posted();
      EXPECT_EQ(first_difference(got, swscaled(want, true, stride, c.table), stride), "") << "picture " << i;
      if (want->format == AV_PIX_FMT_YUVJ420P || want->format == AV_PIX_FMT_YUV420P) {
        EXPECT_NE(got, copied(want, stride)) << "full range copied as it is";
      }
    }
  }
}

TEST(VideoPresentation, RgbxConversionUsesTheMatrixOfTheColourSpaceAndHeight) {
  // A window that will not take YV12: one untouched buffer, then RGBX from
  // swscale. Only the RGB output shows the matrix; each case is also checked
  // against the other matrix, so that a wrong choice cannot pass.
  struct Rgbx {
    const char* media;
    int table, other;
    const char* why;
  } cases[] = {
      {"h264-720.mkv", SWS_CS_ITU709, SWS_CS_ITU601, "unspecified, 720 lines"},
      {"h264-718.mkv", SWS_CS_ITU601, SWS_CS_ITU709, "unspecified, 718 lines"},
      {"hevc10-2020.mkv", SWS_CS_BT2020, SWS_CS_ITU709, "BT.2020, 10-bit"},
      {"mjpeg.avi", SWS_CS_ITU601, SWS_CS_ITU709, "BT.601, full range"},
      {"mpeg2.ts", SWS_CS_ITU601, SWS_CS_ITU709, "unspecified, 288 lines"},
  };
  for (const Rgbx& c : cases) {
    SCOPED_TRACE(std::string(c.media) + ": " + c.why);
    Reference ref(test_media(c.media));
    Engine e(c.media, ref.stream);
    Surface s(0, kRgbx);
    Picture p;
    for (size_t i = 0; i < 3; i++) {
      jlong frame = e.next(&p);
      ASSERT_NE(frame, 0);
      ASSERT_LT(i, ref.frames.size());
      const AVFrame* want = ref.frames[i];
      ASSERT_EQ(e.n.render(e.env, nullptr, e.codec, frame, s.object), 1);
      e.free(frame);
      EXPECT_EQ(s.get("posted"), static_cast<int>(i) + 2) << "the first call posts the refused buffer too";
      ASSERT_EQ(s.get("postedFormat"), kRgbx);
      int stride = s.get("postedStride");
      std::vector<uint8_t> got = s.posted();
      EXPECT_TRUE(same_rgb(got, swscaled(want, false, stride, c.table))) << "picture " << i;
      EXPECT_FALSE(same_rgb(got, swscaled(want, false, stride, c.other))) << "picture " << i;
    }
  }
}

}  // namespace
