// The audio decoder through the library's own entry points (Demuxer.nRead,
// AudioCodec.n*, resolved from libzntplay.so), checked packet by packet
// against an independent decode written here with FFmpeg's API: its own file
// demuxer, decoder and a resampler set up from the conversion rules.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_internal.h"
#include "cz_zentrik_tv_direct_AudioCodec.h"
#include "cz_zentrik_tv_direct_Demuxer.h"
#include "jvm.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

// ---- The library, as the host sees it ----

// The native methods' types come from the headers javac -h made.
#define NATIVE(cls, method) decltype(&Java_cz_zentrik_tv_direct_##cls##_##method)
struct Lib {
  NATIVE(Demuxer, nCreate) create;
  NATIVE(Demuxer, nOpen) open;
  NATIVE(Demuxer, nClose) close;
  NATIVE(Demuxer, nRead) read;
  NATIVE(Demuxer, nSeek) seek;
  NATIVE(AudioCodec, nOpen) a_open;
  NATIVE(AudioCodec, nDecode) a_decode;
  NATIVE(AudioCodec, nCopy) a_copy;
  NATIVE(AudioCodec, nFlush) a_flush;
  NATIVE(AudioCodec, nClose) a_close;
  NATIVE(AudioCodec, nDynamicRange) a_range;
};
#undef NATIVE

template <typename F>
void resolve(void* lib, F* f, const char* name) {
  *f = reinterpret_cast<F>(dlsym(lib, name));
  if (!*f) ADD_FAILURE() << "not exported: " << name;
}

const Lib& lib() {
  static Lib l = [] {
    Lib x{};
    void* so = dlopen(ZNT_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!so) {
      ADD_FAILURE() << dlerror();
      std::abort();
    }
#define J(field, cls, method) resolve(so, &x.field, "Java_cz_zentrik_tv_direct_" #cls "_" #method)
    J(create, Demuxer, nCreate);
    J(open, Demuxer, nOpen);
    J(close, Demuxer, nClose);
    J(read, Demuxer, nRead);
    J(seek, Demuxer, nSeek);
    J(a_open, AudioCodec, nOpen);
    J(a_decode, AudioCodec, nDecode);
    J(a_copy, AudioCodec, nCopy);
    J(a_flush, AudioCodec, nFlush);
    J(a_close, AudioCodec, nClose);
    J(a_range, AudioCodec, nDynamicRange);
#undef J
    return x;
  }();
  return l;
}

// What one nDecode gave: its result, the format array after it, the PCM.
struct Decoded {
  int result = 0;
  int32_t format[2] = {-7, -7};
  Bytes pcm;
};

// A demuxer opened by the library over a HostSource, and buffers the way the
// player keeps them: direct buffers over native memory, one format array.
struct Engine {
  JNIEnv* env = test_jvm_env();
  const Lib& l = lib();
  jobject source = nullptr;
  jlong demuxer = 0;
  jlong codec = 0;
  Bytes packet_memory = Bytes(1 << 20);
  Bytes pcm_memory = Bytes(4 << 20);
  jobject packet_buffer = env->NewDirectByteBuffer(packet_memory.data(), static_cast<jlong>(packet_memory.size()));
  jobject pcm_buffer = env->NewDirectByteBuffer(pcm_memory.data(), static_cast<jlong>(pcm_memory.size()));
  jintArray format = env->NewIntArray(2);
  jlongArray info = env->NewLongArray(5);

  explicit Engine(const Bytes& data) {
    source = test_host_source_over(env, data);
    demuxer = l.create(env, nullptr, source);
    jstring name = env->NewStringUTF("input");
    EXPECT_EQ(l.open(env, nullptr, demuxer, name), 0);
    env->DeleteLocalRef(name);
    jint start[2] = {-7, -7};
    env->SetIntArrayRegion(format, 0, 2, start);
  }
  explicit Engine(const char* media) : Engine(test_file_bytes(test_media(media))) {}
  ~Engine() {
    l.a_close(env, nullptr, codec);
    l.close(env, nullptr, demuxer);
    for (jobject o : {source, packet_buffer, pcm_buffer, static_cast<jobject>(format), static_cast<jobject>(info)})
      env->DeleteLocalRef(o);
  }
  bool open_codec(int stream, bool downmix, bool flt) {
    codec = l.a_open(env, nullptr, demuxer, stream, downmix, flt);
    return codec != 0;
  }
  // The next packet of `stream` from Demuxer.nRead; false at the end.
  bool next(int stream, Bytes* out) {
    for (;;) {
      int n = l.read(env, nullptr, demuxer, packet_buffer, static_cast<jint>(packet_memory.size()), info);
      if (n <= 0) return false;
      jlong fields[5];
      env->GetLongArrayRegion(info, 0, 5, fields);
      if (fields[0] != stream) continue;
      out->assign(packet_memory.begin(), packet_memory.begin() + n);
      return true;
    }
  }
  Decoded decode(const Bytes& packet) {
    memcpy(packet_memory.data(), packet.data(), packet.size());
    Decoded d;
    d.result = l.a_decode(env, nullptr, codec, packet_buffer, static_cast<jint>(packet.size()), format);
    env->GetIntArrayRegion(format, 0, 2, d.format);
    if (d.result > 0) {
      l.a_copy(env, nullptr, codec, pcm_buffer, d.result);
      d.pcm.assign(pcm_memory.begin(), pcm_memory.begin() + d.result);
    }
    return d;
  }
};

// ---- The independent decode ----

// Output channels for n input channels, written out from the rules.
int output_layout(const AVChannelLayout& in, bool downmix, AVChannelLayout* out) {
  int n = in.nb_channels;
  int want = n;
  if (downmix && n >= 3)
    want = 2;
  else if (n == 3 || n == 5 || n == 7)
    want = n + 1;
  else if (n >= 9)
    want = 8;
  if (want == n && n <= 2) return av_channel_layout_copy(out, &in);
  av_channel_layout_default(out, want);
  return 0;
}

struct Reference {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int stream = -1;
  bool downmix;
  AVSampleFormat out_format;
  AVChannelLayout built_for{};
  AVChannelLayout out_layout{};
  int built_rate = 0, built_format = -1;
  int32_t format[2] = {-7, -7};
  int frames_last = 0;  // frames the last packet released

  Reference(const std::string& path, bool downmix_, bool flt) : downmix(downmix_) {
    out_format = flt ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
      ADD_FAILURE() << "reference cannot open " << path;
      return;
    }
    stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* c = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    dec = avcodec_alloc_context3(c);
    avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar);
    dec->err_recognition = 0;
    dec->pkt_timebase = AVRational{1, 1000000};
    dec->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
    EXPECT_GE(avcodec_open2(dec, c, nullptr), 0);
  }
  ~Reference() {
    avcodec_free_context(&dec);
    swr_free(&swr);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    av_channel_layout_uninit(&built_for);
    av_channel_layout_uninit(&out_layout);
    avformat_close_input(&fmt);
  }
  // The bytes of the next packet of the audio stream; false at the end.
  bool next(Bytes* out) {
    while (av_read_frame(fmt, pkt) >= 0) {
      bool mine = pkt->stream_index == stream && pkt->size > 0;
      if (mine) out->assign(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
      if (mine) return true;
    }
    return false;
  }
  void seek(int64_t us) {
    EXPECT_GE(av_seek_frame(fmt, -1, us, AVSEEK_FLAG_BACKWARD), 0);
    avcodec_flush_buffers(dec);
    swr_free(&swr);
  }
  void build(const AVFrame* f) {
    swr_free(&swr);
    av_channel_layout_uninit(&built_for);
    av_channel_layout_uninit(&out_layout);
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&in, f->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&in, &f->ch_layout);
    output_layout(in, downmix, &out_layout);
    ASSERT_GE(swr_alloc_set_opts2(&swr, &out_layout, out_format, f->sample_rate, &in,
                                  static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr),
              0);
    if (out_layout.nb_channels < in.nb_channels) {
      av_opt_set_double(swr, "center_mix_level", 0.7071, 0);
      av_opt_set_double(swr, "surround_mix_level", 0.7071, 0);
      av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
    }
    ASSERT_GE(swr_init(swr), 0);
    av_channel_layout_uninit(&in);
    av_channel_layout_copy(&built_for, &f->ch_layout);
    built_rate = f->sample_rate;
    built_format = f->format;
  }
  Decoded decode(const Bytes& packet) {
    Decoded d;
    frames_last = 0;
    av_new_packet(pkt, static_cast<int>(packet.size()));
    memcpy(pkt->data, packet.data(), packet.size());
    int r = avcodec_send_packet(dec, pkt);
    av_packet_unref(pkt);
    if (r < 0 && r != AVERROR(EAGAIN)) {
      d.result = -1;
    } else {
      while (avcodec_receive_frame(dec, frame) >= 0) {
        frames_last++;
        if (frame->nb_samples > 0 && frame->sample_rate > 0) {
          if (!swr || built_rate != frame->sample_rate || built_format != frame->format ||
              av_channel_layout_compare(&built_for, &frame->ch_layout) != 0)
            build(frame);
          int channels = out_layout.nb_channels, bytes = av_get_bytes_per_sample(out_format);
          // At FFmpeg's own alignment: libswresample's SIMD conversion, which
          // on ARM rounds otherwise than its plain one, needs it.
          uint8_t* o =
              static_cast<uint8_t*>(av_malloc(static_cast<size_t>(frame->nb_samples + 256) * channels * bytes));
          EXPECT_NE(o, nullptr);
          int n = o ? swr_convert(swr, &o, frame->nb_samples + 256, const_cast<const uint8_t**>(frame->extended_data),
                                  frame->nb_samples)
                    : -1;
          format[0] = frame->sample_rate;
          format[1] = channels;
          if (n > 0) d.pcm.insert(d.pcm.end(), o, o + n * channels * bytes);
          av_free(o);
        }
        av_frame_unref(frame);
      }
      d.result = static_cast<int>(d.pcm.size());
    }
    memcpy(d.format, format, sizeof format);
    return d;
  }
};

// Compares the engine's and the reference's decode of the same packet.
void expect_same(const Decoded& engine, const Decoded& ref, const std::string& where) {
  ASSERT_EQ(engine.result, ref.result) << where;
  EXPECT_EQ(engine.format[0], ref.format[0]) << where << ": rate";
  EXPECT_EQ(engine.format[1], ref.format[1]) << where << ": channels";
  ASSERT_TRUE(engine.pcm == ref.pcm) << where << ": PCM differs";
}

struct Stream {
  const char* media;
  int rate;
  int channels;          // without a downmix
  int downmix_channels;  // with one
};

const Stream kStreams[] = {
    {"audio-aac.mp4", 48000, 2, 2},  {"audio-ac3.mkv", 48000, 6, 2},   {"audio-eac3.mkv", 48000, 6, 2},
    {"audio-mp3.mp3", 44100, 2, 2},  {"audio-flac.flac", 44100, 2, 2}, {"audio-opus.webm", 48000, 2, 2},
    {"audio-71.mkv", 48000, 8, 2},   {"audio-mono.m4a", 32000, 1, 1},  {"audio-3ch.mkv", 44100, 4, 2},
    {"audio-10ch.mkv", 16000, 8, 2},
};

TEST(AudioDecode, EveryPacketMatchesAnIndependentDecode) {
  for (const Stream& s : kStreams) {
    for (bool flt : {false, true}) {
      for (bool downmix : {false, true}) {
        std::string what = std::string(s.media) + (flt ? " float" : " s16") + (downmix ? " downmix" : "");
        SCOPED_TRACE(what);
        Reference ref(test_media(s.media), downmix, flt);
        Engine engine(s.media);
        ASSERT_TRUE(engine.open_codec(ref.stream, downmix, flt));
        Bytes a, b;
        int packets = 0;
        int64_t bytes = 0;
        while (ref.next(&a)) {
          ASSERT_TRUE(engine.next(ref.stream, &b)) << "engine ended early at packet " << packets;
          ASSERT_TRUE(a == b) << "packet " << packets << " differs";
          Decoded e = engine.decode(b), r = ref.decode(a);
          expect_same(e, r, what + " packet " + std::to_string(packets));
          if (HasFatalFailure()) return;
          packets++;
          bytes += e.result;
          if (e.result > 0) {
            EXPECT_EQ(e.format[0], s.rate);
            EXPECT_EQ(e.format[1], downmix ? s.downmix_channels : s.channels);
            EXPECT_EQ(e.result % (e.format[1] * (flt ? 4 : 2)), 0);
          }
        }
        EXPECT_FALSE(engine.next(ref.stream, &b)) << "engine has more packets";
        EXPECT_GT(packets, 5);
        EXPECT_GT(bytes, 0);
      }
    }
  }
}

TEST(AudioDecode, RateAndLayoutChangeInMidStream) {
  // Mono AC-3 at 44.1 kHz, then stereo at 48 kHz: each packet's header
  // carries its rate (fscod, the top two bits of byte 4: 0 is 48 kHz, 1 is
  // 44.1 kHz), and from the first packet at the new rate on the format array
  // must say so.
  for (bool flt : {false, true}) {
    Reference ref(test_media("audio-rate.ac3"), false, flt);
    Engine engine("audio-rate.ac3");
    ASSERT_TRUE(engine.open_codec(ref.stream, false, flt));
    Bytes a, b;
    int changes = 0, last_rate = 0;
    for (int i = 0; ref.next(&a); i++) {
      ASSERT_TRUE(engine.next(ref.stream, &b));
      Decoded e = engine.decode(b);
      expect_same(e, ref.decode(a), "packet " + std::to_string(i));
      ASSERT_GT(e.result, 0);
      const int header_rate = (a[4] >> 6) == 0 ? 48000 : 44100;
      EXPECT_EQ(e.format[0], header_rate) << "packet " << i;
      EXPECT_EQ(e.format[1], header_rate == 48000 ? 2 : 1) << "packet " << i;
      if (last_rate && e.format[0] != last_rate) changes++;
      last_rate = e.format[0];
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(last_rate, 48000);
  }
}

TEST(AudioDecode, APacketThatReleasesSeveralFrames) {
  // Three AC-3 frames in one packet: the decoder takes one frame's bytes per
  // call and gives the rest back to itself, so one send releases three frames.
  Reference ref(test_media("audio-ac3.mkv"), true, false);
  Engine engine("audio-ac3.mkv");
  ASSERT_TRUE(engine.open_codec(ref.stream, true, false));
  Bytes joined, a, b;
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(ref.next(&a));
    ASSERT_TRUE(engine.next(ref.stream, &b));
    joined.insert(joined.end(), a.begin(), a.end());
  }
  Decoded e = engine.decode(joined), r = ref.decode(joined);
  EXPECT_EQ(ref.frames_last, 3);
  expect_same(e, r, "three frames");
  EXPECT_EQ(e.result, 3 * 1536 * 2 * 2);
  // And decoding goes on with single packets.
  ASSERT_TRUE(ref.next(&a));
  ASSERT_TRUE(engine.next(ref.stream, &b));
  expect_same(engine.decode(b), ref.decode(a), "next packet");
}

TEST(AudioDecode, AfterASeekAndFlushMatchesTheSameSeek) {
  for (const char* media : {"audio-ac3.mkv", "audio-71.mkv", "audio-mp3.mp3"}) {
    SCOPED_TRACE(media);
    Reference ref(test_media(media), true, true);
    Engine engine(media);
    ASSERT_TRUE(engine.open_codec(ref.stream, true, true));
    Bytes a, b;
    // Some decoding first, so that there is decoder and resampler state to flush.
    for (int i = 0; i < 10; i++) {
      ASSERT_TRUE(ref.next(&a) && engine.next(ref.stream, &b));
      ref.decode(a);
      engine.decode(b);
    }
    for (int64_t target : {1200000, 300000}) {
      ASSERT_EQ(engine.l.seek(engine.env, nullptr, engine.demuxer, target, -1), 0);
      engine.l.a_flush(engine.env, nullptr, engine.codec);
      ref.seek(target);
      for (int i = 0; i < 12 && ref.next(&a); i++) {
        ASSERT_TRUE(engine.next(ref.stream, &b));
        ASSERT_TRUE(a == b) << "seek " << target << " packet " << i;
        expect_same(engine.decode(b), ref.decode(a), "seek " + std::to_string(target) + " packet " + std::to_string(i));
      }
    }
  }
}

TEST(AudioDecode, ThePacketMemoryIsKeptButNeverWrittenWhileShared) {
  // Every decoder lets go of the packet by the end of the call, so the record
  // holds the only reference to its packet memory and the next packet is
  // written into it, allocating nothing. Memory that something else still
  // references (a decoder that kept the packet) must not be written.
  for (const Stream& s : kStreams) {
    SCOPED_TRACE(s.media);
    Reference ref(test_media(s.media), false, false);
    Engine engine(s.media);
    ASSERT_TRUE(engine.open_codec(ref.stream, false, false));
    const znt_audio_codec* a = reinterpret_cast<const znt_audio_codec*>(static_cast<intptr_t>(engine.codec));
    Bytes pa, pb;
    size_t largest = 0;
    for (int i = 0; i < 6; i++) {
      ASSERT_TRUE(ref.next(&pa) && engine.next(ref.stream, &pb));
      expect_same(engine.decode(pb), ref.decode(pa), "packet " + std::to_string(i));
      largest = std::max(largest, pb.size());
      ASSERT_TRUE(a->packet->buf);
      EXPECT_TRUE(av_buffer_is_writable(a->packet->buf)) << "packet " << i << " is still shared";
      EXPECT_GE(a->packet->buf->size, largest + AV_INPUT_BUFFER_PADDING_SIZE);
    }
    AVBufferRef* held = av_buffer_ref(a->packet->buf);
    ASSERT_TRUE(held);
    const Bytes before(held->data, held->data + held->size);
    for (int i = 0; i < 2; i++) {
      ASSERT_TRUE(ref.next(&pa) && engine.next(ref.stream, &pb));
      expect_same(engine.decode(pb), ref.decode(pa), "while held, packet " + std::to_string(i));
    }
    EXPECT_NE(a->packet->buf->buffer, held->buffer);
    EXPECT_TRUE(Bytes(held->data, held->data + held->size) == before) << "held memory was written";
    av_buffer_unref(&held);
  }
}

TEST(AudioDecode, DynamicRangeThroughTheHostMethod) {
  // Refused without a record and for modes it does not know; night mode
  // changes the PCM of the loud test tones from the packet after the call,
  // and the default mode brings back the decode of a host that never asked.
  EXPECT_EQ(lib().a_range(test_jvm_env(), nullptr, 0, 1), -1);
  Reference ref(test_media("audio-aac.mp4"), false, true);
  Engine engine("audio-aac.mp4");
  ASSERT_TRUE(engine.open_codec(ref.stream, false, true));
  for (jint bad : {-1, 3, 255}) EXPECT_EQ(engine.l.a_range(engine.env, nullptr, engine.codec, bad), -1) << bad;
  Bytes a, b;
  for (int i = 0; ref.next(&a); i++) {
    ASSERT_TRUE(engine.next(ref.stream, &b));
    if (i == 10) {
      EXPECT_EQ(engine.l.a_range(engine.env, nullptr, engine.codec, 1), 0);
    }
    if (i == 20) {
      EXPECT_EQ(engine.l.a_range(engine.env, nullptr, engine.codec, 0), 0);
    }
    const Decoded e = engine.decode(b), r = ref.decode(a);
    if (i < 10 || i >= 20) {
      expect_same(e, r, "packet " + std::to_string(i));
    } else if (r.result > 0) {
      EXPECT_FALSE(e.pcm == r.pcm) << "packet " << i << " in night mode";
    }
  }
}

}  // namespace
