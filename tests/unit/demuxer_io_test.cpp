// The demuxer's FFmpeg I/O callbacks over its C source, open, and release
// from every state, looking inside the record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "demux/demuxer_internal.h"
#include "test_source.h"

namespace {

TEST(DemuxerIo, AbortStopsIoWithoutCallingTheSource) {
  test_demuxer t("h264.mkv");
  EXPECT_EQ(znt_demuxer_interrupt(t.d), 0);
  znt_demuxer_abort(t.d);
  uint8_t buf[16];
  EXPECT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), AVERROR_EXIT);
  EXPECT_EQ(znt_demuxer_io_seek(t.d, 0, SEEK_SET), AVERROR_EXIT);
  EXPECT_EQ(znt_demuxer_interrupt(t.d), 1);
  EXPECT_EQ(t.source.read_calls.load(), 0);
  EXPECT_EQ(t.source.seek_calls.load(), 0);
}

TEST(DemuxerIo, CreateNeedsBothCallbacks) {
  test_source s;
  znt_source io = s.interface();
  EXPECT_EQ(znt_demuxer_create(nullptr), nullptr);
  io.read = nullptr;
  EXPECT_EQ(znt_demuxer_create(&io), nullptr);
  io = s.interface();
  io.seek = nullptr;
  EXPECT_EQ(znt_demuxer_create(&io), nullptr);
  io = s.interface();
  znt_demuxer* d = znt_demuxer_create(&io);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(znt_demuxer_is_open(d));
  EXPECT_STREQ(znt_demuxer_error(d), "");
  znt_demuxer_free(d);
  znt_demuxer_free(nullptr);
}

TEST(DemuxerIo, FreeReleasesTheSourceOnlyWhenAsked) {
  test_source s;
  znt_source io = s.interface();
  znt_demuxer_free(znt_demuxer_create(&io));  // no release callback: nothing to call
  static int released;
  static void* released_opaque;
  released = 0;
  io.release = [](void* opaque) {
    released++;
    released_opaque = opaque;
  };
  znt_demuxer* d = znt_demuxer_create(&io);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(released, 0);
  znt_demuxer_free(d);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(released_opaque, &s);
}

TEST(DemuxerIo, SeekPassesWhenceWithoutTheForceBit) {
  test_demuxer t("h264.mkv");
  EXPECT_GT(znt_demuxer_io_seek(t.d, 0, AVSEEK_SIZE), 0);
  EXPECT_EQ(t.source.seek_whences.back(), AVSEEK_SIZE);
  EXPECT_EQ(znt_demuxer_io_seek(t.d, 10, SEEK_SET | AVSEEK_FORCE), 10);
  EXPECT_EQ(t.source.seek_whences.back(), SEEK_SET);
  EXPECT_EQ(znt_demuxer_io_seek(t.d, 5, SEEK_CUR), 15);
  t.source.seek_fail_from_call = 1;
  EXPECT_EQ(znt_demuxer_io_seek(t.d, 0, SEEK_SET), AVERROR(EIO));
}

// What the source answers reaches FFmpeg as it is, but for a count beyond
// what was asked (it would overrun FFmpeg's buffer) and any failure while
// the demuxer is being aborted.
TEST(DemuxerIo, ReadAnswersReachFfmpeg) {
  struct Case {
    const char* what;
    int fail_result;
    int over_report;
    bool abort_after_call;
    int expected;
  } cases[] = {
      {"bytes", 0, 0, false, 4096},
      {"end of input", AVERROR_EOF, 0, false, AVERROR_EOF},
      {"error", AVERROR(EIO), 0, false, AVERROR(EIO)},
      {"other error", AVERROR(EINVAL), 0, false, AVERROR(EINVAL)},
      {"more than asked", 0, 1, false, AVERROR(EIO)},
      {"error while aborting", AVERROR(EIO), 0, true, AVERROR_EXIT},
      {"end while aborting", AVERROR_EOF, 0, true, AVERROR_EOF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_demuxer t("h264.mkv");
    if (c.fail_result) t.source.fail_from_call = 1;
    t.source.fail_result = c.fail_result;
    t.source.over_report = c.over_report;
    // The abort lands while the source is at work.
    if (c.abort_after_call) t.source.on_read = [&t](int) { znt_demuxer_abort(t.d); };
    uint8_t buf[4096];
    EXPECT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), c.expected);
  }
}

TEST(DemuxerOpen, ProbingLimitsByFormat) {
  struct Case {
    const char* media;
    bool matroska;
    int64_t probesize;
    int64_t analyze;
  } cases[] = {
      {"h264.mkv", true, 2097152, 500000},
      {"h264.mp4", false, 2097152, 500000},
      {"h264.ts", false, 5000000, 5000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    test_demuxer t(c.media);
    ASSERT_EQ(znt_demuxer_open(t.d, c.media), 0);
    EXPECT_EQ(t.d->matroska, c.matroska);
    EXPECT_EQ(znt_demuxer_format(t.d)->probesize, c.probesize);
    EXPECT_EQ(znt_demuxer_format(t.d)->max_analyze_duration, c.analyze);
    EXPECT_EQ(t.d->slot_count, static_cast<int32_t>(znt_demuxer_format(t.d)->nb_streams));
  }
}

TEST(DemuxerOpen, StreamParamsComeFromTheFilterOutput) {
  test_demuxer t("h264.mp4");
  ASSERT_EQ(znt_demuxer_open(t.d, "h264.mp4"), 0);
  const AVCodecParameters* raw = znt_demuxer_format(t.d)->streams[0]->codecpar;
  ASSERT_EQ(raw->codec_id, AV_CODEC_ID_H264);
  ASSERT_EQ(raw->extradata[0], 1);  // avcC
  const AVCodecParameters* par = znt_stream_params(t.d, 0);
  ASSERT_NE(par, nullptr);
  EXPECT_NE(par, raw);
  ASSERT_GE(par->extradata_size, 4);
  const uint8_t start_code[] = {0, 0, 0, 1};
  EXPECT_EQ(memcmp(par->extradata, start_code, 4), 0);
  // The audio stream has no filter: its own parameters.
  EXPECT_EQ(znt_stream_params(t.d, 1), znt_demuxer_format(t.d)->streams[1]->codecpar);
  EXPECT_EQ(znt_stream_params(t.d, t.d->slot_count), nullptr);
  EXPECT_EQ(znt_stream_params(t.d, -1), nullptr);
  EXPECT_EQ(znt_demuxer_format(t.d), t.d->fmt);
}

}  // namespace

namespace {

// Reads everything left, alternating a buffer that is too small with one
// that fits, so packets are held and then delivered.
int read_all(test_demuxer& t, int limit) {
  std::vector<uint8_t> buf(1 << 20);
  int64_t info[5];
  int packets = 0;
  for (int i = 0; packets < limit; i++) {
    int r = znt_demuxer_read(t.d, buf.data(), i % 3 == 0 ? 16 : static_cast<int64_t>(buf.size()), info);
    if (r == 0 || r == -1) break;
    if (r > 0) packets++;
  }
  return packets;
}

// A transport stream whose video PID changes codec while every packet that
// would carry the change is corrupt (a fuzz finding): FFmpeg's stream probe
// aborts the process if corrupt packets are discarded while it runs. The
// engine opens it, reads it to its end, and hands out only packets FFmpeg
// reads from the file whole (by stream and size), none it marks corrupt.
TEST(DemuxerOpen, CorruptPacketsDroppedWithoutTrippingTheProbe) {
  std::vector<uint8_t> bytes = test_file_bytes(ZNT_TEST_CRASHES "/demuxer/ts-codec-change-in-corrupt-packets");
  ASSERT_GT(bytes.size(), 16u);
  bytes.erase(bytes.begin(), bytes.begin() + 16);  // the fuzz target's steering header
  const std::string path = ::testing::TempDir() + "corrupt-codec-change.ts";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  fclose(f);

  using Packet = std::pair<int, int>;  // stream, size
  std::set<Packet> whole, corrupt;
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    ((pkt->flags & AV_PKT_FLAG_CORRUPT) ? corrupt : whole).insert({pkt->stream_index, pkt->size});
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  remove(path.c_str());
  ASSERT_FALSE(corrupt.empty());

  test_demuxer t("h264.ts");
  t.source.data = bytes;
  ASSERT_EQ(znt_demuxer_open(t.d, "input"), 0) << znt_demuxer_error(t.d);
  EXPECT_TRUE(znt_demuxer_format(t.d)->flags & AVFMT_FLAG_DISCARD_CORRUPT);
  std::vector<uint8_t> buf(1 << 20);
  int64_t info[5];
  int packets = 0, r;
  while ((r = znt_demuxer_read(t.d, buf.data(), static_cast<int64_t>(buf.size()), info)) > 0) {
    const Packet p{static_cast<int>(info[0]), r};
    EXPECT_TRUE(whole.count(p)) << "stream " << p.first << ", " << p.second << " bytes";
    EXPECT_FALSE(corrupt.count(p)) << "stream " << p.first << ", " << p.second << " bytes";
    packets++;
  }
  EXPECT_EQ(r, 0) << znt_demuxer_error(t.d);
  EXPECT_GT(packets, 0);
}

// A source answering 0 bytes for ever would keep FFmpeg asking (millions of
// times over a Matroska resync): a long run of empty answers is the end of
// the input, and a shorter one changes nothing.
TEST(DemuxerIo, EmptyReadsWithoutEndAreTheEndOfInput) {
  uint8_t buf[4096];
  {
    test_demuxer t("h264.mkv");
    t.source.fail_from_call = 1;
    t.source.fail_result = 0;
    for (int i = 1; i < ZNT_EMPTY_READS; i++) ASSERT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), 0) << i;
    EXPECT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), AVERROR_EOF);
    EXPECT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), AVERROR_EOF);
    EXPECT_EQ(t.source.read_calls.load(), ZNT_EMPTY_READS + 1);
  }
  // Bytes in between start the count again.
  {
    test_demuxer t("h264.mkv");
    t.source.empty_before_call = ZNT_EMPTY_READS;
    t.source.fail_from_call = ZNT_EMPTY_READS + 1;
    t.source.fail_result = 0;
    for (int i = 1; i < ZNT_EMPTY_READS; i++) ASSERT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), 0) << i;
    EXPECT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), static_cast<int>(sizeof buf));
    for (int i = 1; i < ZNT_EMPTY_READS; i++) ASSERT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), 0) << i;
    EXPECT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), AVERROR_EOF);
  }
  // Opening over such a source ends soon: failed with its text when it gave
  // nothing, or opened on what came before and then read to its end.
  for (const char* media : {"h264.mkv", "h264.mp4", "h264.ts"}) {
    for (int from : {1, 2, 3}) {
      SCOPED_TRACE(std::string(media) + " from read " + std::to_string(from));
      test_demuxer t(media);
      t.source.fail_from_call = from;
      t.source.fail_result = 0;
      const int r = znt_demuxer_open(t.d, media);
      if (from == 1) {
        EXPECT_LT(r, 0);
      }
      if (r < 0) {
        EXPECT_GT(strlen(znt_demuxer_error(t.d)), 0u);
      } else {
        read_all(t, 1000000);
      }
      EXPECT_LT(t.source.read_calls.load(), 100 * ZNT_EMPTY_READS);
    }
  }
  // Empty answers before the data, one short of the end: opened and read
  // as without them.
  for (const char* media : {"h264.mkv", "h264.mp4"}) {
    SCOPED_TRACE(media);
    test_demuxer plain(media);
    ASSERT_EQ(znt_demuxer_open(plain.d, media), 0);
    test_demuxer t(media);
    t.source.empty_before_call = ZNT_EMPTY_READS;
    ASSERT_EQ(znt_demuxer_open(t.d, media), 0);
    EXPECT_EQ(znt_demuxer_format(t.d)->nb_streams, znt_demuxer_format(plain.d)->nb_streams);
    EXPECT_EQ(read_all(t, 1000000), read_all(plain, 1000000));
  }
}

// Every state the record can be released in: mid-filter, holding a packet,
// after a seek, after an I/O failure. The sanitizer build checks for leaks.
TEST(DemuxerLifecycle, ReleaseFromEveryReadState) {
  for (const char* media : {"h264.mp4", "hevc.mkv", "mpeg4-packed.avi", "late.ts", "subs.mkv", "raw300k.mkv"}) {
    SCOPED_TRACE(media);
    for (int stop_after : {0, 1, 5, 1000000}) {
      test_demuxer t(media);
      ASSERT_EQ(znt_demuxer_open(t.d, media), 0);
      int n = read_all(t, stop_after);
      if (stop_after == 5) {
        EXPECT_EQ(znt_demuxer_seek(t.d, 1000000, -1), 0);
        read_all(t, 3);
        // Leave a packet held for a larger buffer.
        std::vector<uint8_t> tiny(1);
        int64_t info[5];
        znt_demuxer_read(t.d, tiny.data(), 0, info);
      }
      if (stop_after == 1000000) {
        EXPECT_GT(n, 0);
      }
    }
  }
}

// The host failing at each successive read call of the open: every failure
// is reported, and the half-opened record releases cleanly.
TEST(DemuxerLifecycle, OpenFailingAtEachHostRead) {
  for (const char* media : {"h264.mp4", "h264.ts", "hevc.mkv"}) {
    SCOPED_TRACE(media);
    int total_calls;
    {
      test_demuxer t(media);
      ASSERT_EQ(znt_demuxer_open(t.d, media), 0);
      total_calls = t.source.read_calls.load();
    }
    for (int call = 1; call <= total_calls; call++) {
      test_demuxer t(media);
      t.source.fail_from_call = call;
      t.source.fail_result = AVERROR(EIO);
      int r = znt_demuxer_open(t.d, media);
      if (r < 0) {
        const char* error = znt_demuxer_error(t.d);
        EXPECT_TRUE(!strncmp(error, "open: ", 6) || !strncmp(error, "streams: ", 9)) << error;
      } else {
        // Stream analysis may stop short of the failure and still succeed;
        // reading then meets it.
        read_all(t, 1000000);
      }
    }
  }
}

}  // namespace
