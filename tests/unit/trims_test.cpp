// Trims: what a file says must not be played (a packet outside an MP4 edit
// list, the encoder delay and end padding of compressed sound), carried from
// the demuxer to the decoders by the host. Checked against FFmpeg's own
// reading of the same files, and the decoded sound and pictures against the
// reference flavour's ffmpeg program (skipped where there is none).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
}

#include "audio/audio_codec.h"
#include "demux/demuxer.h"
#include "formats/trims.h"
#include "reference_program.h"
#include "test_source.h"
#include "video/video.h"

namespace {

bool same_trims(const znt_packet_trims& a, const znt_packet_trims& b) {
  return a.discard == b.discard && a.skip_start == b.skip_start && a.skip_end == b.skip_end;
}

std::string show(const znt_packet_trims& t) {
  std::ostringstream o;
  o << "{discard " << t.discard << ", start " << t.skip_start << ", end " << t.skip_end << "}";
  return o.str();
}

TEST(TrimsPacket, MarkThenReadGivesTheClampedValuesAndClearTakesThemOff) {
  const struct {
    znt_packet_trims in, out;
    bool side_data;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}, false},
      {{1, 0, 0}, {1, 0, 0}, false},
      {{1, 1024, 0}, {1, 1024, 0}, true},
      {{0, 0, 875}, {0, 0, 875}, true},
      {{7, 1105, 875}, {1, 1105, 875}, true},
      {{0, -5, -1}, {0, 0, 0}, false},
      {{0, INT64_MIN, 3}, {0, 0, 3}, true},
      {{0, 0xFFFFFFFFll, 0x80000000ll}, {0, 0xFFFFFFFFll, 0x80000000ll}, true},
      {{0, INT64_MAX, 1ll << 40}, {0, 0xFFFFFFFFll, 0xFFFFFFFFll}, true},
  };
  AVPacket* pkt = av_packet_alloc();
  ASSERT_EQ(av_new_packet(pkt, 16), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.in));
    pkt->flags = AV_PKT_FLAG_KEY;
    ASSERT_EQ(znt_packet_trims_mark(pkt, &c.in), 0);
    znt_packet_trims got;
    znt_packet_trims_of(pkt, &got);
    EXPECT_TRUE(same_trims(got, c.out)) << show(got);
    EXPECT_EQ(av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, nullptr) != nullptr, c.side_data);
    EXPECT_TRUE(pkt->flags & AV_PKT_FLAG_KEY);
    znt_packet_trims_clear(pkt);
    znt_packet_trims_of(pkt, &got);
    EXPECT_TRUE(same_trims(got, znt_packet_trims{0, 0, 0})) << show(got);
    EXPECT_EQ(pkt->side_data_elems, 0);
    EXPECT_EQ(pkt->flags, AV_PKT_FLAG_KEY);
  }
  // Side data too short to hold both counts is no trim, for FFmpeg's
  // decoder too.
  uint8_t* shorter = av_packet_new_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, 4);
  ASSERT_NE(shorter, nullptr);
  memset(shorter, 0xff, 4);
  znt_packet_trims got;
  znt_packet_trims_of(pkt, &got);
  EXPECT_TRUE(same_trims(got, znt_packet_trims{0, 0, 0})) << show(got);
  av_packet_free(&pkt);
}

struct Packet {
  std::vector<uint8_t> data;
  int64_t info[5];
  znt_packet_trims trims;
};

// The engine's demuxer over one media file, every stream selected.
struct Demuxed {
  test_demuxer t;
  explicit Demuxed(const char* media) : t(media) { EXPECT_EQ(znt_demuxer_open(t.d, media), 0) << media; }
  int first(AVMediaType type) const {
    const AVFormatContext* fmt = znt_demuxer_format(t.d);
    for (unsigned i = 0; fmt && i < fmt->nb_streams; i++)
      if (fmt->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
    return -1;
  }
  bool next(Packet* p) {
    std::vector<uint8_t> buf(1 << 20);
    int r = znt_demuxer_read(t.d, buf.data(), static_cast<int64_t>(buf.size()), p->info, &p->trims);
    if (r <= 0) return false;
    p->data.assign(buf.begin(), buf.begin() + r);
    return true;
  }
};

// Every packet's trims as FFmpeg's own demuxer gives them, in file order.
std::vector<std::pair<int, znt_packet_trims>> ffmpeg_trims(const char* media) {
  std::vector<std::pair<int, znt_packet_trims>> out;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, test_media(media).c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(fmt, nullptr) < 0) {
    ADD_FAILURE() << media << ": FFmpeg cannot open it";
    avformat_close_input(&fmt);
    return out;
  }
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    znt_packet_trims t{(pkt->flags & AV_PKT_FLAG_DISCARD) ? 1 : 0, 0, 0};
    size_t size = 0;
    const uint8_t* side = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (side && size >= 10) {
      t.skip_start = side[0] | side[1] << 8 | side[2] << 16 | static_cast<uint32_t>(side[3]) << 24;
      t.skip_end = side[4] | side[5] << 8 | side[6] << 16 | static_cast<uint32_t>(side[7]) << 24;
    }
    out.emplace_back(pkt->stream_index, t);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return out;
}

const char* const kTrimmed[] = {"trims-aac.mp4",    "trims-aac.mkv",  "trims-opus.mp4", "trims-opus.webm",
                                "trims-lame.mp3",   "trims-alac.m4a", "trims-edit.mp4", "trims-join-1.mp4",
                                "trims-join-2.mp4", "trims-join.mp4"};

TEST(TrimsDemux, EveryPacketCarriesWhatFFmpegMarked) {
  // trims-edit.mp4's H.264 passes h264_mp4toannexb: its marks survive the
  // filter.
  int marked = 0;
  for (const char* media : kTrimmed) {
    SCOPED_TRACE(media);
    auto want = ffmpeg_trims(media);
    Demuxed d(media);
    Packet p;
    size_t i = 0;
    for (; d.next(&p); i++) {
      ASSERT_LT(i, want.size());
      EXPECT_EQ(p.info[0], want[i].first) << "packet " << i;
      EXPECT_TRUE(same_trims(p.trims, want[i].second))
          << "packet " << i << ": " << show(p.trims) << " against " << show(want[i].second);
      if (p.trims.discard || p.trims.skip_start || p.trims.skip_end) marked++;
    }
    EXPECT_EQ(i, want.size());
  }
  EXPECT_GT(marked, 20);
}

TEST(TrimsDemux, WhatTheFilesAskFor) {
  // The recipes' own numbers: AAC's 1024 samples of priming, Opus's 312 of
  // pre-skip, the LAME tag's delay (576 + 529) and a 0.5 s edit start.
  struct Want {
    const char* media;
    int packet;
    znt_packet_trims trims;
  };
  const Want cases[] = {
      {"trims-aac.mp4", 0, {1, 1024, 0}},
      {"trims-opus.mp4", 0, {0, 312, 0}},
      {"trims-lame.mp3", 0, {0, 1105, 0}},
  };
  for (const Want& c : cases) {
    SCOPED_TRACE(c.media);
    Demuxed d(c.media);
    Packet p;
    for (int i = 0; i <= c.packet; i++) ASSERT_TRUE(d.next(&p));
    EXPECT_TRUE(same_trims(p.trims, c.trims)) << show(p.trims);
  }
  // The last MP3 packet loses the end padding.
  Demuxed mp3("trims-lame.mp3");
  Packet p, last;
  while (mp3.next(&p)) last = p;
  EXPECT_GT(last.trims.skip_end, 0);
  EXPECT_LT(last.trims.skip_end, 1152);
}

// Appends the last decode's `n` bytes of PCM.
void append_pcm(const znt_audio_codec* a, int n, std::vector<uint8_t>* out) {
  const size_t at = out->size();
  out->resize(at + static_cast<size_t>(n));
  EXPECT_EQ(znt_audio_copy(a, out->data() + at, n, n), n);
}

// The PCM of a file's first audio stream through the engine, packet after
// packet, with the packets' trims or without. `seek_back` decodes once,
// seeks to the start, flushes and decodes again (the second pass counts).
struct Pcm {
  std::vector<uint8_t> bytes;
  int rate = 0, channels = 0;
};

Pcm engine_pcm(const char* media, bool trims, bool float_output, bool seek_back = false) {
  Pcm out;
  Demuxed d(media);
  const int stream = d.first(AVMEDIA_TYPE_AUDIO);
  znt_audio_codec* a = znt_audio_open(znt_stream_params(d.t.d, stream), false, float_output);
  if (!a) {
    ADD_FAILURE() << media << ": no decoder";
    return out;
  }
  for (int pass = 0; pass < (seek_back ? 2 : 1); pass++) {
    if (pass == 1) {
      // Before the start, so that the first packet comes again (a seek to 0
      // lands on the first packet shown, after the ones an edit discards).
      EXPECT_EQ(znt_demuxer_seek(d.t.d, -10000000, -1), 0);
      znt_audio_flush(a);
      out.bytes.clear();
    }
    Packet p;
    while (d.next(&p)) {
      if (p.info[0] != stream) continue;
      int32_t format[2] = {0, 0};
      bool format_set = false;
      int n = znt_audio_decode(a, p.data.data(), static_cast<int>(p.data.size()), format, &format_set,
                               trims ? &p.trims : nullptr);
      EXPECT_GE(n, 0);
      if (n > 0) {
        out.rate = format[0];
        out.channels = format[1];
        append_pcm(a, n, &out.bytes);
      }
    }
  }
  znt_audio_free(a);
  return out;
}

// Runs the reference ffmpeg program with these arguments and returns what
// it wrote to its standard output; false when the run failed (a test failure).
bool reference_run(const std::vector<std::string>& args, std::vector<uint8_t>* out) {
  std::string error;
  if (reference_program_run(ZNT_FFMPEG_REFERENCE, args, out, &error)) return true;
  ADD_FAILURE() << error;
  return false;
}

#define SKIP_WITHOUT_REFERENCE() \
  if (!*ZNT_FFMPEG_REFERENCE) GTEST_SKIP() << "no reference ffmpeg program in this build"

const char* const kAudio[] = {"trims-aac.mp4",  "trims-aac.mkv",  "trims-opus.mp4", "trims-opus.webm",
                              "trims-lame.mp3", "trims-alac.m4a", "trims-edit.mp4", "trims-join-1.mp4"};

TEST(TrimsReference, SoundEqualsTheFFmpegProgramSampleForSample) {
  SKIP_WITHOUT_REFERENCE();
  for (const char* media : kAudio) {
    for (bool flt : {true, false}) {
      SCOPED_TRACE(std::string(media) + (flt ? " float" : " s16"));
      std::vector<uint8_t> want;
      // Raw PCM through the rawvideo muxer, which writes any packet as it is.
      ASSERT_TRUE(reference_run({"-nostdin", "-v", "error", "-i", test_media(media), "-map", "0:a:0", "-c:a",
                                 flt ? "pcm_f32le" : "pcm_s16le", "-f", "rawvideo", "-"},
                                &want));
      Pcm got = engine_pcm(media, true, flt);
      EXPECT_EQ(got.channels, 2);
      const size_t frame = 2 * (flt ? 4 : 2);
      ASSERT_EQ(got.bytes.size() / frame, want.size() / frame) << "samples";
      EXPECT_TRUE(got.bytes == want) << "PCM differs";
    }
  }
}

TEST(TrimsAudio, WithoutTrimsTheDecodeIsTheRawPackets) {
  // What a host that never asks gets: every frame whole but for the delay
  // FFmpeg's decoder takes from the codec parameters itself (AAC's priming
  // in MP4, Opus's pre-skip), the padding included.
  const struct {
    const char* media;
    int64_t raw, trimmed;  // samples
  } cases[] = {
      {"trims-aac.mp4", 47 * 1024, 48000},  {"trims-aac.mkv", 48 * 1024, 48 * 1024},
      {"trims-lame.mp3", 40 * 1152, 44100}, {"trims-opus.webm", 51 * 960 - 312, 48000},
      {"trims-alac.m4a", 10 * 4096, 39690},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media);
    EXPECT_EQ(static_cast<int64_t>(engine_pcm(c.media, false, false).bytes.size()), c.raw * 4);
    EXPECT_EQ(static_cast<int64_t>(engine_pcm(c.media, true, false).bytes.size()), c.trimmed * 4);
  }
}

std::vector<float> samples(const std::vector<uint8_t>& bytes) {
  std::vector<float> s(bytes.size() / 4);
  if (!s.empty()) memcpy(s.data(), bytes.data(), s.size() * 4);
  return s;
}
std::vector<float> samples(const Pcm& p) { return samples(p.bytes); }

// The difference of two float decodes over samples [from, to), as the root
// of its mean square against the first one's level.
double relative_error(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0, size_t to = SIZE_MAX) {
  double e = 0, level = 0;
  for (size_t i = from; i < to && i < a.size() && i < b.size(); i++) {
    e += (a[i] - b[i]) * (a[i] - b[i]);
    level += a[i] * a[i];
  }
  return level > 0 ? std::sqrt(e / level) : 0;
}

TEST(TrimsAudio, ASeekAndFlushLoseNoTrim) {
  // (Not WebM Opus: FFmpeg's Matroska demuxer marks the codec delay only on
  // the first packet after the open, not again after a seek to the start.)
  for (const char* media : {"trims-aac.mp4", "trims-lame.mp3", "trims-opus.mp4", "trims-edit.mp4"}) {
    SCOPED_TRACE(media);
    Pcm once = engine_pcm(media, true, true);
    Pcm again = engine_pcm(media, true, true, true);
    ASSERT_FALSE(once.bytes.empty());
    // The same samples, but for the noise AAC's decoder makes up for the
    // bands its encoder left to noise: its generator is not reset by a
    // flush.
    EXPECT_EQ(once.bytes.size(), again.bytes.size());
    EXPECT_LT(relative_error(samples(once), samples(again)), 0.01);
  }
}

TEST(TrimsAudio, ASeekLosesNoSoundToACutFromBefore) {
  // trims-edit.mp4's sound starts 27968 samples into its first packets, and
  // FFmpeg's decoder takes that cut from the codec parameters at the open
  // too: a seek, right after the open or after the first packets, must carry
  // neither over to the sound at the seek's target.
  const char* media = "trims-edit.mp4";
  auto decode_after_seek = [&](int before) {
    Demuxed d(media);
    const int stream = d.first(AVMEDIA_TYPE_AUDIO);
    znt_audio_codec* a = znt_audio_open(znt_stream_params(d.t.d, stream), false, true);
    EXPECT_NE(a, nullptr);
    std::vector<uint8_t> pcm;
    if (!a) return pcm;
    Packet p;
    int32_t format[2];
    bool set = false;
    for (int sent = 0; sent < before && d.next(&p);)
      if (p.info[0] == stream) {
        EXPECT_EQ(znt_audio_decode(a, p.data.data(), static_cast<int>(p.data.size()), format, &set, &p.trims), 0);
        sent++;
      }
    EXPECT_EQ(znt_demuxer_seek(d.t.d, 600000, stream), 0);
    if (before) znt_audio_flush(a);
    while (d.next(&p))
      if (p.info[0] == stream) {
        int n = znt_audio_decode(a, p.data.data(), static_cast<int>(p.data.size()), format, &set, &p.trims);
        if (n > 0) append_pcm(a, n, &pcm);
      }
    znt_audio_free(a);
    return pcm;
  };
  // From the packet at 0.6 s to the end of the edit at 1.1 s.
  std::vector<uint8_t> fresh = decode_after_seek(0);
  ASSERT_GT(fresh.size(), 48000u * 8 / 2);
  std::vector<uint8_t> after = decode_after_seek(1);
  EXPECT_EQ(after.size(), fresh.size());
  EXPECT_LT(relative_error(samples(fresh), samples(after)), 0.05);
}

TEST(TrimsAudio, TwoTracksBackToBackJoinLikeOneDecode) {
  // One tone cut at sample 47000 into two parts, each encoded on its own;
  // decoded with their trims and played one after the other they must line
  // up with the whole tone decoded in one: no gap, no overlap, only AAC's
  // own error. Without the trims the first part brings its end padding, and
  // the second part starts late.
  std::vector<float> whole = samples(engine_pcm("trims-join.mp4", true, true));
  auto joined = [](bool trims) {
    std::vector<float> a = samples(engine_pcm("trims-join-1.mp4", trims, true));
    std::vector<float> b = samples(engine_pcm("trims-join-2.mp4", trims, true));
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // 20 ms each side of the join, and everything.
  const size_t join = 47000 * 2, window = 960 * 2;
  std::vector<float> trimmed = joined(true);
  ASSERT_EQ(whole.size(), 94000u * 2);
  ASSERT_EQ(trimmed.size(), whole.size());
  // (About 0.1 and 0.2 here: the second part's first frames after its
  // priming are AAC's worst.)
  EXPECT_LT(relative_error(whole, trimmed), 0.15);
  EXPECT_LT(relative_error(whole, trimmed, join - window, join + window), 0.3);
  std::vector<float> raw = joined(false);
  // Each part is 46 frames of 1024 after its priming: 104 samples too many.
  EXPECT_EQ(raw.size(), (94000u + 2 * 104) * 2);
  EXPECT_GT(relative_error(whole, raw, join - window, join + window), 0.7);
}

// The pictures of a file's video stream through the engine: time and the
// MD5 of the picture's planes as the rawvideo encoder packs them.
struct Picture {
  int64_t time;
  std::string md5;
  bool operator==(const Picture& o) const { return time == o.time && md5 == o.md5; }
};

std::string picture_md5(const AVFrame* f) {
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(f->format);
  int size = av_image_get_buffer_size(fmt, f->width, f->height, 1);
  std::vector<uint8_t> buf(static_cast<size_t>(size));
  av_image_copy_to_buffer(buf.data(), size, f->data, f->linesize, fmt, f->width, f->height, 1);
  uint8_t sum[16];
  av_md5_sum(sum, buf.data(), size);
  char hex[33];
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", sum[i]);
  return hex;
}

std::vector<Picture> engine_pictures(const char* media, bool trims, bool seek_back = false) {
  std::vector<Picture> out;
  Demuxed d(media);
  const int stream = d.first(AVMEDIA_TYPE_VIDEO);
  znt_video_codec* v = znt_video_open(znt_stream_params(d.t.d, stream));
  if (!v) {
    ADD_FAILURE() << media << ": no decoder";
    return out;
  }
  auto take = [&] {
    int64_t meta[4];
    while (AVFrame* f = znt_video_receive(v, meta)) {
      out.push_back({meta[0], picture_md5(f)});
      av_frame_free(&f);
    }
  };
  for (int pass = 0; pass < (seek_back ? 2 : 1); pass++) {
    if (pass == 1) {
      EXPECT_EQ(znt_demuxer_seek(d.t.d, -10000000, -1), 0);
      znt_video_flush(v);
      out.clear();
    }
    Packet p;
    while (d.next(&p)) {
      if (p.info[0] != stream) continue;
      const bool is_dts = p.info[1] == AV_NOPTS_VALUE;
      const int size = static_cast<int>(p.data.size());
      int r;
      while ((r = znt_video_send(v, p.data.data(), size, is_dts ? p.info[2] : p.info[1], is_dts,
                                 trims && p.trims.discard)) == 1)
        take();
      EXPECT_EQ(r, 0);
      take();
    }
    znt_video_send(v, nullptr, 0, AV_NOPTS_VALUE, false);
    take();
  }
  znt_video_free(v);
  return out;
}

TEST(TrimsReference, PicturesEqualTheFFmpegProgramPictureForPicture) {
  SKIP_WITHOUT_REFERENCE();
  const char* media = "trims-edit.mp4";
  std::vector<uint8_t> text;
  ASSERT_TRUE(reference_run({"-nostdin", "-v", "error", "-copyts", "-i", test_media(media), "-map", "0:v:0",
                             "-fps_mode", "passthrough", "-enc_time_base", "demux", "-f", "framemd5", "-"},
                            &text));
  // framemd5: "#tb 0: num/den", then "stream, dts, pts, duration, size,
  // md5" a picture, times in the stream's time base; the engine's times are
  // microseconds without the container's start time.
  Demuxed d(media);
  // (An MP4 file: the container's start time is taken off.)
  const AVFormatContext* fmt = znt_demuxer_format(d.t.d);
  const int64_t start = fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time;
  std::vector<Picture> want;
  AVRational tb{0, 1};
  std::istringstream lines(std::string(text.begin(), text.end()));
  for (std::string line; std::getline(lines, line);) {
    if (sscanf(line.c_str(), "#tb 0: %d/%d", &tb.num, &tb.den) == 2) continue;
    if (line.empty() || line[0] == '#') continue;
    long long dts, pts, duration, size;
    char md5[40];
    ASSERT_EQ(sscanf(line.c_str(), "0, %lld, %lld, %lld, %lld, %39s", &dts, &pts, &duration, &size, md5), 5) << line;
    want.push_back({av_rescale_q(pts, tb, AVRational{1, 1000000}) - start, md5});
  }
  ASSERT_GT(tb.num, 0);
  std::vector<Picture> got = engine_pictures(media, true);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++)
    EXPECT_TRUE(got[i] == want[i]) << "picture " << i << ": " << got[i].time << " " << got[i].md5 << " against "
                                   << want[i].time << " " << want[i].md5;
}

TEST(TrimsVideo, DiscardedPacketsDecodeButGiveNoPictureAndSurviveASeek) {
  const char* media = "trims-edit.mp4";
  Demuxed d(media);
  const int stream = d.first(AVMEDIA_TYPE_VIDEO);
  Packet p;
  int packets = 0, discarded = 0;
  while (d.next(&p))
    if (p.info[0] == stream) {
      packets++;
      discarded += p.trims.discard != 0;
    }
  ASSERT_GT(discarded, 5);
  // Without the flag every packet is a picture, as before.
  std::vector<Picture> raw = engine_pictures(media, false);
  EXPECT_EQ(static_cast<int>(raw.size()), packets);
  std::vector<Picture> trimmed = engine_pictures(media, true);
  EXPECT_EQ(static_cast<int>(trimmed.size()), packets - discarded);
  // The kept pictures are the raw decode's own, the ones before the edit
  // decoded as references but not shown.
  for (const Picture& t : trimmed) {
    bool found = false;
    for (const Picture& r : raw) found |= r == t;
    EXPECT_TRUE(found) << "picture at " << t.time << " is not one of the raw decode";
  }
  EXPECT_TRUE(engine_pictures(media, true, true) == trimmed);
}

TEST(TrimsAudio, BrokenTrimsAreBoundedOnEveryPacket) {
  // Trims no file should carry, on every packet of an AAC stream of 48
  // packets of 1024 samples: FFmpeg's decoder cuts what the frame holds and
  // carries a longer start cut over to the next frames; nothing is read or
  // written outside a frame (the sanitizer builds run this too).
  Demuxed probe("trims-aac.mkv");
  const int stream = probe.first(AVMEDIA_TYPE_AUDIO);
  const struct {
    znt_packet_trims trims;
    int64_t samples;  // in the whole decode
  } cases[] = {
      {{0, 100, 0}, 48 * 924},
      {{0, 0, 100}, 48 * 924},
      {{0, 0, 1024}, 0},          // the whole frame at the end
      {{0, 0, 1025}, 48 * 1024},  // more than the frame: FFmpeg leaves it
      {{0, 1024, 0}, 0},
      {{0, 5000, 0}, 0},
      {{0, INT64_MAX, INT64_MAX}, 48 * 1024},  // 2^32 - 1: beyond an int, no cut
      {{0, 0x7fffffff, 0}, 0},
      {{0, -1, -1}, 48 * 1024},
      {{0, INT64_MIN, INT64_MIN}, 48 * 1024},
      {{1, 0, 0}, 0},
      {{1, 5000, 5000}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.trims));
    Demuxed d("trims-aac.mkv");
    znt_audio_codec* a = znt_audio_open(znt_stream_params(d.t.d, stream), true, true);
    ASSERT_NE(a, nullptr);
    Packet p;
    int64_t bytes = 0;
    while (d.next(&p)) {
      if (p.info[0] != stream) continue;
      int32_t format[2];
      bool set = false;
      int n = znt_audio_decode(a, p.data.data(), static_cast<int>(p.data.size()), format, &set, &c.trims);
      ASSERT_GE(n, 0);
      ASSERT_LE(n, 1024 * 2 * 4);
      bytes += n;
    }
    // Packets that decode to nothing: empty and broken ones, trimmed.
    const uint8_t junk[7] = {0xff, 0xf1, 0, 0, 0, 0, 0};
    int32_t format[2];
    bool set = false;
    EXPECT_LE(znt_audio_decode(a, junk, 0, format, &set, &c.trims), 0);
    EXPECT_LE(znt_audio_decode(a, junk, sizeof junk, format, &set, &c.trims), 0);
    EXPECT_EQ(bytes, c.samples * 2 * 4);
    znt_audio_free(a);
  }
}

}  // namespace
