// The video decoder's and the presentation's pure rules (threads, aspect,
// send results, chroma stride, colour matrix), and the decoder's
// send/receive protocol on FFmpeg's raw video decoder, which needs no media:
// every packet is one picture.
#include <android/log.h>
#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/pixdesc.h>
}

#include "demux/demuxer.h"
#include "host_log.h"
#include "test_source.h"
#include "video/video_internal.h"

namespace {

// The table fits one and a half threads per CPU, rounded down and held between 1 and 16. 3 CPUs
// give 4.5 and so 4, 10 give 15, and 12 would give 18 but stop at 16. A count of 0 still gives one
// thread.
TEST(VideoRules, ThreadCountFromCpus) {
  const struct {
    int cpus, threads;
  } cases[] = {{0, 1}, {1, 1}, {2, 3}, {3, 4}, {4, 6}, {8, 12}, {10, 15}, {11, 16}, {12, 16}, {64, 16}};
  for (const auto& c : cases) EXPECT_EQ(znt_video_thread_count(c.cpus), c.threads) << c.cpus << " CPUs";
}

// A ratio with a zero or negative part counts as square pixels, 1000000, so no caller has to deal
// with a zero or negative aspect from such input. Otherwise it is num / den in millionths: 8/9 is
// 888888.9 and becomes 888889.
TEST(VideoRules, AspectTimesAMillionRoundedToNearest) {
  const struct {
    AVRational sar;
    int64_t value;
  } cases[] = {
      {{0, 1}, 1000000}, {{1, 0}, 1000000}, {{-4, 3}, 1000000}, {{4, -3}, 1000000},
      {{1, 1}, 1000000}, {{8, 9}, 888889},  {{4, 3}, 1333333},  {{16, 11}, 1454545},
      {{2, 3}, 666667},  {{1, 3}, 333333},  {{1, 2000000}, 1},  // a half rounds away from zero
      {{1, 2000001}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(znt_video_aspect(c.sar), c.value) << c.sar.num << "/" << c.sar.den;
}

// Three outcomes for the host: 0 is done, 1 means take pictures and send the same packet again, -1
// is an error. End of file counts as 0, which is why sending to a drained decoder is not reported
// as a failure.
TEST(VideoRules, SendResults) {
  const struct {
    int ffmpeg, host;
  } cases[] = {
      {0, 0},  {3, 0}, {AVERROR(EAGAIN), 1}, {AVERROR_EOF, 0}, {AVERROR_INVALIDDATA, -1}, {AVERROR(ENOMEM), -1},
      {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(znt_video_send_result(c.ffmpeg), c.host) << c.ffmpeg;
}

// The half must not be cut off before aligning: 1921 gives 960.5, which goes up to 976, while
// cutting it to 960 first would already be a multiple of 16. 720 gives 360 and then 368.
TEST(VideoRules, Yv12ChromaStrideIsHalfTheStrideRoundedUpTo16) {
  const struct {
    int stride, chroma;
  } cases[] = {{720, 368}, {736, 368}, {640, 320}, {1920, 960}, {1921, 976}, {1, 16}, {32, 16}, {33, 32}, {48, 32}};
  for (const auto& c : cases) EXPECT_EQ(znt_yv12_chroma_stride(c.stride), c.chroma) << c.stride;
}

// A BT.2020 or BT.709 tag wins over the height. Only an unspecified space is decided by height,
// with 720 as the first that gets BT.709. The other tags listed give BT.601 even at 1080.
TEST(VideoRules, CoefficientsByColourSpace) {
  const struct {
    AVColorSpace space;
    int height, table;
  } cases[] = {
      {AVCOL_SPC_BT2020_NCL, 240, SWS_CS_BT2020},  {AVCOL_SPC_BT2020_CL, 2160, SWS_CS_BT2020},
      {AVCOL_SPC_BT709, 480, SWS_CS_ITU709},       {AVCOL_SPC_UNSPECIFIED, 720, SWS_CS_ITU709},
      {AVCOL_SPC_UNSPECIFIED, 719, SWS_CS_ITU601}, {AVCOL_SPC_UNSPECIFIED, 2160, SWS_CS_ITU709},
      {AVCOL_SPC_BT470BG, 1080, SWS_CS_ITU601},    {AVCOL_SPC_SMPTE170M, 1080, SWS_CS_ITU601},
      {AVCOL_SPC_SMPTE240M, 1080, SWS_CS_ITU601},  {AVCOL_SPC_RGB, 1080, SWS_CS_ITU601},
      {AVCOL_SPC_FCC, 240, SWS_CS_ITU601},
  };
  for (const auto& c : cases)
    EXPECT_EQ(znt_sws_colorspace(c.space, c.height), c.table) << av_color_space_name(c.space) << " " << c.height;
}

// The log line that a successful open writes, and that a failed one does not.
std::vector<std::string> opened_lines() {
  std::vector<std::string> out;
  for (const host_log_entry& e : host_log_take())
    if (e.priority == ANDROID_LOG_INFO && e.tag == "ZentrikTV.Native") out.push_back(e.text);
  return out;
}

TEST(VideoOpen, ThreadCountFollowsTheCpusAndIsLogged) {
  AVCodecParameters* par = avcodec_parameters_alloc();
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_H264;
  const struct {
    int cpus;
    const char* line;
  } cases[] = {{1, "software picture: h264, 1 threads"},
               {4, "software picture: h264, 6 threads"},
               {12, "software picture: h264, 16 threads"}};
  // Drops whatever was logged earlier, so that the first comparison in the loop sees only the line
  // of its own open.
  host_log_take();
  for (const auto& c : cases) {
    // This override holds for the whole process, hence the reset with 0 after the loop, which lets
    // FFmpeg count the real CPUs again.
    av_cpu_force_count(c.cpus);
    znt_video_codec* v = znt_video_open(par);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec->thread_type, FF_THREAD_FRAME | FF_THREAD_SLICE);
    EXPECT_TRUE(v->codec->flags & AV_CODEC_FLAG_OUTPUT_CORRUPT);
    // Packet times are in microseconds, so the 40000 steps in the tests below are 40 ms.
    EXPECT_EQ(v->codec->pkt_timebase.num, 1);
    EXPECT_EQ(v->codec->pkt_timebase.den, 1000000);
    EXPECT_EQ(v->codec->workaround_bugs, FF_BUG_AUTODETECT);
    EXPECT_EQ(opened_lines(), std::vector<std::string>{c.line});
    znt_video_free(v);
  }
  av_cpu_force_count(0);

  EXPECT_EQ(znt_video_open(nullptr), nullptr);
  par->codec_id = AV_CODEC_ID_NONE;
  EXPECT_EQ(znt_video_open(par), nullptr) << "no decoder";
  EXPECT_TRUE(opened_lines().empty()) << "failures log nothing";
  avcodec_parameters_free(&par);
  znt_video_free(nullptr);
}

// A raw 4:2:0 decoder for 4x2 pictures: packets of 12 bytes.
struct Raw {
  // Eight luma bytes (4x2), then two chroma planes of 2x1 with two bytes each.
  static constexpr int kSize = 12;
  AVCodecParameters* par = avcodec_parameters_alloc();
  znt_video_codec* v = nullptr;
  uint8_t picture[kSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // -7 is a time no test sends, so finding it still there shows that a receive wrote nothing.
  int64_t meta[4] = {-7, -7, -7, -7};

  explicit Raw(AVRational sar = {0, 1}) {
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->format = AV_PIX_FMT_YUV420P;
    par->width = 4;
    par->height = 2;
    par->sample_aspect_ratio = sar;
    v = znt_video_open(par);
    EXPECT_NE(v, nullptr);
  }
  ~Raw() {
    znt_video_free(v);
    avcodec_parameters_free(&par);
  }
  int send(int64_t time, bool is_dts = false, int size = kSize) {
    return znt_video_send(v, picture, size, time, is_dts);
  }
  // Time of the next picture, or -1 when none is ready.
  int64_t receive() {
    // The caller owns the returned frame and must free it. The time is read from the metadata
    // array, which outlives the frame.
    AVFrame* f = znt_video_receive(v, meta);
    if (!f) return -1;
    av_frame_free(&f);
    return meta[0];
  }
};

TEST(VideoDecoder, FullDrainedAndFlushed) {
  Raw raw;
  EXPECT_EQ(raw.receive(), -1) << "nothing sent yet";
  EXPECT_EQ(raw.meta[0], -7) << "the metadata is written only with a picture";
  EXPECT_EQ(raw.send(0), 0);
  EXPECT_EQ(raw.send(40000), 0);
  // Two packets fit without a receive. The third is refused and not kept, as the two receives that
  // follow show, so the caller has to send it again.
  EXPECT_EQ(raw.send(80000), 1) << "output must be taken first";
  EXPECT_EQ(raw.receive(), 0);
  EXPECT_EQ(raw.receive(), 40000);
  EXPECT_EQ(raw.receive(), -1);
  EXPECT_EQ(raw.send(80000), 0) << "the same packet, sent again";
  EXPECT_EQ(raw.send(0, false, 0), 0) << "size 0 drains";
  EXPECT_EQ(raw.receive(), 80000) << "the drain gives back what is left";
  EXPECT_EQ(raw.receive(), -1);
  // Three sends, because a decoder that still queued packets would answer 1 to the third, as
  // above.
  for (int i = 0; i < 3; i++) EXPECT_EQ(raw.send(120000), 0) << "drained: accepted and ignored";
  EXPECT_EQ(raw.send(0, false, -5), 0);
  EXPECT_EQ(raw.receive(), -1);

  // Only a flush ends the drained state. Without it the next packet would be accepted but give no
  // picture, as the last send of this test shows.
  znt_video_flush(raw.v);
  EXPECT_EQ(raw.send(160000), 0);
  EXPECT_EQ(raw.receive(), 160000) << "decoding again after the flush";
  EXPECT_EQ(raw.send(0, false, -1), 0) << "a negative size drains too";
  EXPECT_EQ(raw.receive(), -1);
  EXPECT_EQ(raw.send(200000), 0);
  EXPECT_EQ(raw.receive(), -1);
}

TEST(VideoDecoder, PictureMetadataAndTimes) {
  Raw raw(AVRational{8, 9});
  ASSERT_EQ(raw.send(123456, false), 0);
  AVFrame* f = znt_video_receive(raw.v, raw.meta);
  ASSERT_NE(f, nullptr);
  // The metadata holds the time, width, height and aspect in millionths, in that order.
  EXPECT_EQ(raw.meta[0], 123456);
  EXPECT_EQ(raw.meta[1], 4);
  EXPECT_EQ(raw.meta[2], 2);
  EXPECT_EQ(raw.meta[3], 888889);
  EXPECT_EQ(f->pts, 123456) << "a presentation time goes into pts";
  EXPECT_EQ(f->pkt_dts, AV_NOPTS_VALUE);
  EXPECT_EQ(f->data[0][0], 1) << "the picture itself";
  // The last byte of the packet is the last byte of the third plane, so the planes were split at
  // the right offsets.
  EXPECT_EQ(f->data[2][1], 12);
  av_frame_free(&f);

  ASSERT_EQ(raw.send(654321, true), 0);
  f = znt_video_receive(raw.v, raw.meta);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pts, AV_NOPTS_VALUE) << "a decoding time goes into dts";
  EXPECT_EQ(f->pkt_dts, 654321);
  EXPECT_EQ(raw.meta[0], 654321) << "the best effort time falls back on it";
  av_frame_free(&f);
  EXPECT_EQ(raw.receive(), -1);
}

TEST(VideoDecoder, ARejectedPacketIsAnErrorAndDecodingGoesOn) {
  Raw raw;
  EXPECT_EQ(raw.send(0, false, 3), -1) << "a packet shorter than a picture";
  EXPECT_EQ(raw.receive(), -1);
  // No flush is needed after an error: the next whole packet decodes as usual.
  EXPECT_EQ(raw.send(40000), 0);
  EXPECT_EQ(raw.receive(), 40000);
}

TEST(VideoDecoder, HurrySkipsNonReferencePicturesUntilCalledOff) {
  Raw raw;
  AVCodecContext* c = raw.v->codec;
  // Kept to check at the end that hurrying on and off leaves this setting as the open made it.
  AVDiscard idct = c->skip_idct;
  znt_video_hurry(raw.v, true);
  // No other picture is predicted from a non-reference one, so skipping these does not damage the
  // rest.
  EXPECT_EQ(c->skip_frame, AVDISCARD_NONREF);
  EXPECT_EQ(c->skip_loop_filter, AVDISCARD_NONREF);
  znt_video_flush(raw.v);
  EXPECT_EQ(c->skip_frame, AVDISCARD_NONREF) << "a flush keeps the hurry";
  znt_video_hurry(raw.v, false);
  EXPECT_EQ(c->skip_frame, AVDISCARD_DEFAULT);
  EXPECT_EQ(c->skip_loop_filter, AVDISCARD_DEFAULT);
  EXPECT_EQ(c->skip_idct, idct);
}

// A stream whose pictures are larger than any level of H.264, HEVC or AV1
// allows is damaged: its decoder does not open on the header that says so
// (pictures of such a header sent in band are refused), where FFmpeg alone
// allocates what the header claims (a fuzz input's 256x204800 took 600 MB).
TEST(VideoDecoder, APictureBeyondTheLargestLevelIsRefused) {
  test_demuxer t("big-picture.mkv");
  ASSERT_EQ(znt_demuxer_open(t.d, "big-picture.mkv"), 0);
  ASSERT_EQ(znt_stream_params(t.d, 0)->width, 8192);
  ASSERT_EQ(znt_stream_params(t.d, 0)->height, 4368);
  EXPECT_EQ(znt_video_open(znt_stream_params(t.d, 0)), nullptr);
}

// Pictures of the largest size a stream's decoder hands out, through the
// drain.
int decoded_pictures(const char* file) {
  test_demuxer t(file);
  if (znt_demuxer_open(t.d, file) != 0) return -1;
  znt_video_codec* v = znt_video_open(znt_stream_params(t.d, 0));
  if (!v) return -1;
  std::vector<uint8_t> buf(1 << 20);
  int64_t info[5], meta[4];
  int pictures = 0, r;
  do {
    r = znt_demuxer_read(t.d, buf.data(), static_cast<int64_t>(buf.size()), info);
    int sent;
    do {
      sent = znt_video_send(v, buf.data(), r > 0 ? r : 0, r > 0 ? info[1] : 0, false);
      while (AVFrame* f = znt_video_receive(v, meta)) {
        EXPECT_EQ(meta[1], 8192);
        EXPECT_EQ(meta[2], 4352);
        pictures++;
        av_frame_free(&f);
      }
    } while (sent == 1);
  } while (r > 0);
  znt_video_free(v);
  return pictures;
}

// An H.264 stream that keeps more reference pictures than the top level's
// picture buffer holds at their size is damaged: its pictures are refused,
// where FFmpeg alone keeps every one (sixteen of 8192x4352, 1.3 GB, from a
// fuzz input of 2 KB). Five of that size are what the level holds.
TEST(VideoDecoder, MoreReferencePicturesThanTheTopLevelHoldsAreRefused) {
  EXPECT_EQ(decoded_pictures("big-refs16.mkv"), 0);
  EXPECT_EQ(decoded_pictures("big-refs5.mkv"), 1);
}

}  // namespace
