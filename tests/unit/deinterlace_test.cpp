// Deinterlacing, checked against FFmpeg's own program: the reference build's
// `ffmpeg` decodes the same file and runs bwdif with the same mode, and
// framemd5 gives every picture's checksum and time. The engine's pictures
// (demuxer and video decoder of the core, over the C test source) must be
// the same pictures, byte for byte, at the same times. Without the reference
// program (cross builds) those checks skip.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
}

#include "demux/demuxer.h"
#include "demux/demuxer_internal.h"
#include "test_source.h"
#include "video/deinterlace.h"
#include "video/video_internal.h"

namespace {

struct Shown {
  int64_t time;
  int width, height;
  std::string md5;
  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Shown& s) {
  return o << "{" << s.time << " us, " << s.width << "x" << s.height << ", " << s.md5 << "}";
}

// The picture's bytes as FFmpeg's rawvideo encoder packs them (rows without
// padding, plane after plane), hashed as framemd5 does.
std::string md5_of(const AVFrame* f) {
  auto fmt = static_cast<AVPixelFormat>(f->format);
  int size = av_image_get_buffer_size(fmt, f->width, f->height, 1);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  av_image_copy_to_buffer(bytes.data(), size, f->data, f->linesize, fmt, f->width, f->height, 1);
  uint8_t sum[16];
  av_md5_sum(sum, bytes.data(), size);
  char hex[33];
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", sum[i]);
  return hex;
}

// Events while playing: after the Nth picture (counting from 1), do something.
struct Step {
  size_t after;
  enum { kHurryOn, kHurryOff, kSeekStart, kMode } what;
  int mode = 0;
};

struct Played {
  std::vector<Shown> shown;
  int64_t start_us = 0;  // the container start time the demuxer took off
};

// The file played through the core as the host plays it: only the video
// stream selected, nRead, nSend (a full decoder gets the packet again after
// its output is taken), nReceive until it gives nothing, the drain at the
// end. `mode` < 0: nDeinterlace never called.
Played play(const char* media, int mode, const std::vector<Step>& steps = {}) {
  Played out;
  test_demuxer t(media);
  EXPECT_EQ(znt_demuxer_open(t.d, media), 0) << media;
  AVFormatContext* fmt = znt_demuxer_format(t.d);
  int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  for (unsigned i = 0; i < fmt->nb_streams; i++) znt_demuxer_select(t.d, static_cast<int>(i), i == unsigned(stream));
  out.start_us = znt_demuxer_start_time(t.d);
  znt_video_codec* v = znt_video_open(znt_stream_params(t.d, stream));
  EXPECT_NE(v, nullptr);
  if (!v) return out;
  if (mode >= 0) {
    EXPECT_EQ(znt_video_deinterlace(v, mode), 0);
  }
  size_t next_step = 0;
  for (; next_step < steps.size() && steps[next_step].after == 0; next_step++) {
    if (steps[next_step].what == Step::kMode) {
      EXPECT_EQ(znt_video_deinterlace(v, steps[next_step].mode), 0);
    }
    if (steps[next_step].what == Step::kSeekStart) {
      EXPECT_EQ(znt_demuxer_seek(t.d, 0, -1), 0);
    }
  }
  std::vector<uint8_t> buf(1 << 20);
  bool drained = false;
  auto take = [&] {
    int64_t meta[4];
    while (AVFrame* f = znt_video_receive(v, meta)) {
      EXPECT_EQ(meta[0], f->best_effort_timestamp);
      out.shown.push_back(Shown{meta[0], static_cast<int>(meta[1]), static_cast<int>(meta[2]), md5_of(f)});
      av_frame_free(&f);
      while (next_step < steps.size() && steps[next_step].after == out.shown.size()) {
        const Step& s = steps[next_step++];
        if (s.what == Step::kHurryOn || s.what == Step::kHurryOff) znt_video_hurry(v, s.what == Step::kHurryOn);
        if (s.what == Step::kMode) {
          EXPECT_EQ(znt_video_deinterlace(v, s.mode), 0);
        }
        if (s.what == Step::kSeekStart) {
          EXPECT_EQ(znt_demuxer_seek(t.d, 0, -1), 0);
          znt_video_flush(v);
          drained = false;
          return true;
        }
      }
    }
    return false;
  };
  while (!drained) {
    int64_t info[5];
    int r = znt_demuxer_read(t.d, buf.data(), static_cast<int64_t>(buf.size()), info);
    EXPECT_GE(r, 0);
    if (r <= 0) {
      znt_video_send(v, nullptr, 0, 0, false);
      drained = true;
      if (take()) continue;
      break;
    }
    if (info[0] != stream) continue;
    bool dts = info[1] == AV_NOPTS_VALUE;
    bool seeked = false;
    for (;;) {
      int s = znt_video_send(v, buf.data(), r, dts ? info[2] : info[1], dts);
      EXPECT_GE(s, 0);
      if (take()) seeked = true;
      if (s != 1 || seeked) break;
    }
  }
  znt_video_free(v);
  return out;
}

// FFmpeg's own program on the file, with `filter` (none: a plain decode):
// every picture's checksum and time, on the engine's time axis.
std::vector<Shown> reference(const char* media, const char* filter, int64_t start_us) {
  std::vector<Shown> out;
  // The program finds its own libraries in the prefix it was installed in.
  std::string program = ZNT_FFMPEG_REFERENCE;
  std::string prefix = program.substr(0, program.rfind("/bin/"));
  std::string cmd = "LD_LIBRARY_PATH='" + prefix + "/lib' '" + program +
                    "' -nostdin -hide_banner -loglevel error -copyts -i '" + test_media(media) + "' -map 0:v:0 " +
                    (filter ? std::string("-vf ") + filter + " " : "") +
                    "-fps_mode passthrough -enc_time_base filter -f framemd5 -";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << cmd;
    return out;
  }
  AVRational tb{0, 1};
  int width = 0, height = 0;
  char line[512];
  while (fgets(line, sizeof(line), p)) {
    int w, h;
    if (sscanf(line, "#tb 0: %d/%d", &tb.num, &tb.den) == 2) continue;
    if (sscanf(line, "#dimensions 0: %dx%d", &w, &h) == 2) {
      width = w;
      height = h;
      continue;
    }
    long long dts, pts, duration, size;
    char md5[64];
    if (line[0] == '#' || sscanf(line, "0, %lld, %lld, %lld, %lld, %63s", &dts, &pts, &duration, &size, md5) != 5)
      continue;
    int64_t t = av_rescale_q(pts, tb, AVRational{1, 1000000}) - start_us;
    out.push_back(Shown{t, width, height, md5});
  }
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

bool have_reference() { return ZNT_FFMPEG_REFERENCE[0] != '\0'; }

const char* bwdif(int mode) {
  return mode == ZNT_DEINTERLACE_FIELD ? "bwdif=mode=send_field:parity=auto:deint=interlaced"
                                       : "bwdif=mode=send_frame:parity=auto:deint=interlaced";
}

void expect_same(const std::vector<Shown>& got, const std::vector<Shown>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], want[i]) << "picture " << i;
}

struct Case {
  const char* media;
  const char* what;
};
const Case kInterlaced[] = {
    {"h264-tff.ts", "H.264 MBAFF, top field first"},
    {"h264-bff.ts", "H.264 MBAFF, bottom field first"},
    {"mpeg2-576i.ts", "MPEG-2 576i"},
    {"interlace-switch.ts", "progressive, interlaced, progressive"},
};

TEST(Deinterlace, EveryPictureIsFfmpegsBwdifInBothModes) {
  if (!have_reference()) GTEST_SKIP() << "no reference ffmpeg program (cross build)";
  for (const Case& c : kInterlaced) {
    for (int mode : {ZNT_DEINTERLACE_FRAME, ZNT_DEINTERLACE_FIELD}) {
      SCOPED_TRACE(std::string(c.media) + " (" + c.what + "), mode " + std::to_string(mode));
      Played got = play(c.media, mode);
      expect_same(got.shown, reference(c.media, bwdif(mode), got.start_us));
    }
  }
}

TEST(Deinterlace, FieldPicturesComeAtTheFrameTimeAndHalfAFrameLater) {
  // Independent of the reference: 25 frames a second become 50 pictures,
  // 20 ms apart, two per decoded frame, the first at the frame's own time.
  Played frames = play("h264-tff.ts", -1);
  Played fields = play("h264-tff.ts", ZNT_DEINTERLACE_FIELD);
  ASSERT_EQ(fields.shown.size(), 2 * frames.shown.size());
  for (size_t i = 0; i < fields.shown.size(); i++) {
    EXPECT_EQ(fields.shown[i].time, frames.shown[i / 2].time + (i % 2) * 20000) << i;
    if (i % 2) {
      EXPECT_NE(fields.shown[i].md5, fields.shown[i - 1].md5) << "the two fields of frame " << i / 2;
    }
  }
  // Progressive stretches pass untouched: the same bytes as without the
  // filter, one picture per frame, times continuing across the switches.
  Played plain = play("interlace-switch.ts", -1);
  Played mixed = play("interlace-switch.ts", ZNT_DEINTERLACE_FIELD);
  ASSERT_EQ(plain.shown.size(), 30u);
  ASSERT_EQ(mixed.shown.size(), 40u);
  for (size_t i = 0; i < 10; i++) {
    EXPECT_EQ(mixed.shown[i], plain.shown[i]) << i;
    EXPECT_EQ(mixed.shown[30 + i], plain.shown[20 + i]) << i;
  }
  for (size_t i = 1; i < mixed.shown.size(); i++) {
    bool field = i > 10 && i <= 30;
    EXPECT_EQ(mixed.shown[i].time - mixed.shown[i - 1].time, field ? 20000 : 40000) << i;
  }
}

TEST(Deinterlace, OffIsTheDecodersOwnOutput) {
  // Never asked, asked for 0, and switched on and back off before the first
  // picture: the same pictures, woven as decoded, one per frame.
  Played never = play("h264-tff.ts", -1);
  ASSERT_EQ(never.shown.size(), 20u);
  expect_same(play("h264-tff.ts", ZNT_DEINTERLACE_OFF).shown, never.shown);
  expect_same(play("h264-tff.ts", ZNT_DEINTERLACE_FIELD, {{0, Step::kMode, ZNT_DEINTERLACE_OFF}}).shown, never.shown);
  if (have_reference()) {
    expect_same(never.shown, reference("h264-tff.ts", nullptr, never.start_us));
  }
}

TEST(Deinterlace, ASizeChangeEndsTheFilterWithItsLastFieldsAndStartsAnother) {
  // FFmpeg's program drops the picture its filter holds when the size
  // changes; the engine gives it out first. So the reference is each part
  // on its own.
  if (!have_reference()) GTEST_SKIP() << "no reference ffmpeg program (cross build)";
  for (int mode : {ZNT_DEINTERLACE_FRAME, ZNT_DEINTERLACE_FIELD}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Played got = play("interlace-size.ts", mode);
    std::vector<Shown> want = reference("interlace-size-1.ts", bwdif(mode), got.start_us);
    std::vector<Shown> second = reference("interlace-size-2.ts", bwdif(mode), got.start_us);
    want.insert(want.end(), second.begin(), second.end());
    expect_same(got.shown, want);
  }
}

TEST(Deinterlace, FlushForgetsWhatTheFilterHeld) {
  // Back to the start halfway through: the pictures after the seek and the
  // flush are those of a run that seeks there before its first picture,
  // nothing left over from before. (In a transport stream the seek may land
  // past the key frame it found, the same way each time.)
  Played straight = play("h264-tff.ts", ZNT_DEINTERLACE_FIELD, {{0, Step::kSeekStart}});
  ASSERT_GT(straight.shown.size(), 20u);
  for (size_t at : {1u, 7u, 20u}) {
    SCOPED_TRACE("seek after picture " + std::to_string(at));
    Played again = play("h264-tff.ts", ZNT_DEINTERLACE_FIELD, {{at, Step::kSeekStart}});
    ASSERT_EQ(again.shown.size(), at + straight.shown.size());
    std::vector<Shown> after(again.shown.begin() + static_cast<ptrdiff_t>(at), again.shown.end());
    expect_same(after, straight.shown);
  }
}

TEST(Deinterlace, HurryGivesOnePicturePerFrameUntilItIsOff) {
  // Field rate; hurry from the 6th picture to the 12th; field rate again.
  // Hurry ends the running filter (the frame it holds still gives both
  // fields) and the next one gives a picture per frame at the frames' own
  // times, until hurry is off. The decoder skips pictures in hurry, so
  // times may jump, but never go back or repeat.
  // The decoder's frame threads follow the CPUs the process may use, and a
  // switch reaches only the packets sent after it: those already in the
  // threads are decoded as before, so which pictures hurry skips depends on
  // their count (with 6 or 8 CPUs the skipped ones reached the last ten
  // pictures of this 20-frame file). Four CPUs, as a TV box has, on every
  // machine.
  struct Cpus {
    Cpus() { av_cpu_force_count(4); }
    ~Cpus() { av_cpu_force_count(0); }
  } four;
  Played got = play("h264-tff.ts", ZNT_DEINTERLACE_FIELD, {{6, Step::kHurryOn}, {12, Step::kHurryOff}});
  ASSERT_GT(got.shown.size(), 25u);
  for (size_t i = 1; i < got.shown.size(); i++) EXPECT_GT(got.shown[i].time, got.shown[i - 1].time) << i;
  EXPECT_EQ(got.shown[6].time - got.shown[5].time, 20000) << "the held frame's second field";
  for (size_t i = 8; i < 12; i++) EXPECT_EQ(got.shown[i].time % 40000, 0) << "a frame's own time: " << i;
  // The straight run's last ten pictures, field rate again.
  Played straight = play("h264-tff.ts", ZNT_DEINTERLACE_FIELD);
  std::vector<Shown> tail(got.shown.end() - 10, got.shown.end());
  expect_same(tail, std::vector<Shown>(straight.shown.end() - 10, straight.shown.end()));
}

TEST(Deinterlace, ModesOutsideTheThreeAreRefused) {
  AVCodecParameters* par = avcodec_parameters_alloc();
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_H264;
  znt_video_codec* v = znt_video_open(par);
  ASSERT_NE(v, nullptr);
  for (int mode : {-1, 3, 100, INT32_MIN}) EXPECT_EQ(znt_video_deinterlace(v, mode), -1) << mode;
  EXPECT_EQ(v->deinterlace, nullptr) << "nothing allocated for a refused mode";
  EXPECT_EQ(znt_video_deinterlace(v, ZNT_DEINTERLACE_OFF), 0);
  EXPECT_EQ(v->deinterlace, nullptr) << "off costs nothing";
  for (int mode : {2, 1, 0, 2}) EXPECT_EQ(znt_video_deinterlace(v, mode), 0) << mode;
  EXPECT_EQ(znt_video_deinterlace(v, 3), -1);
  znt_video_free(v);
  avcodec_parameters_free(&par);
}

TEST(Deinterlace, TimesBackInMicroseconds) {
  const struct {
    int64_t t;
    AVRational tb;
    int64_t us;
  } cases[] = {
      {AV_NOPTS_VALUE, {1, 2000000}, AV_NOPTS_VALUE},
      {3000000, {1, 2000000}, 1500000},
      {3000001, {1, 2000000}, 1500001},  // a half microsecond rounds away from zero
      {-3, {1, 2000000}, -2},
      {180000, {1, 180000}, 1000000},
      {1, {1, 1000000}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(znt_deinterlace_time(c.t, c.tb), c.us) << c.t;
}

}  // namespace
