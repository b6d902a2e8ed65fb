// The demuxer's FFmpeg I/O callbacks and open, driven through a real JVM
// and the project's HostSource, looking inside the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "demux/demuxer.h"
#include "jvm.h"

namespace {

struct Demuxer {
  JNIEnv* env = test_jvm_env();
  jobject source = nullptr;
  znt_demuxer* d = nullptr;

  explicit Demuxer(const char* media) {
    source = test_host_source(env, media);
    EXPECT_NE(source, nullptr);
    d = znt_demuxer_create(env, source);
    EXPECT_NE(d, nullptr);
    d->env = env;
  }
  ~Demuxer() {
    znt_demuxer_release(env, d);
    env->DeleteLocalRef(source);
  }
  void set(const char* field, int value) { test_set_int_field(env, source, field, value); }
  void set_flag(const char* field, bool value) { test_set_bool_field(env, source, field, value); }
  int read_calls() { return test_get_int_field(env, source, "readCalls"); }
  // Last element of one of the source's List<Integer> records.
  int last_of(const char* list_field) {
    jclass cls = env->GetObjectClass(source);
    jobject list = env->GetObjectField(source, env->GetFieldID(cls, list_field, "Ljava/util/List;"));
    jclass list_class = env->GetObjectClass(list);
    jint n = env->CallIntMethod(list, env->GetMethodID(list_class, "size", "()I"));
    EXPECT_FALSE(env->ExceptionCheck());
    jobject last = env->CallObjectMethod(list, env->GetMethodID(list_class, "get", "(I)Ljava/lang/Object;"), n - 1);
    EXPECT_FALSE(env->ExceptionCheck());
    jclass int_class = env->GetObjectClass(last);
    int v = env->CallIntMethod(last, env->GetMethodID(int_class, "intValue", "()I"));
    EXPECT_FALSE(env->ExceptionCheck());
    for (jobject o :
         {static_cast<jobject>(cls), list, static_cast<jobject>(list_class), last, static_cast<jobject>(int_class)})
      env->DeleteLocalRef(o);
    return v;
  }
  int last_read_size() { return last_of("readSizes"); }
  int last_whence() { return last_of("seekWhences"); }
};

TEST(DemuxerIo, ReadAsksTheHostForAtMostOneTransferBuffer) {
  Demuxer t("raw300k.mkv");
  std::vector<uint8_t> buf(200000);
  EXPECT_EQ(znt_demuxer_io_read(t.d, buf.data(), 200000), 131072);
  EXPECT_EQ(t.last_read_size(), 131072);
  EXPECT_EQ(znt_demuxer_io_read(t.d, buf.data(), 131072), 131072);
  EXPECT_EQ(t.last_read_size(), 131072);
  EXPECT_EQ(znt_demuxer_io_read(t.d, buf.data(), 100), 100);
  EXPECT_EQ(t.last_read_size(), 100);
}

TEST(DemuxerIo, ReadFaultsBecomeFfmpegCodes) {
  struct Case {
    const char* what;
    const char* field;
    int value;
    int expected;
  } cases[] = {
      {"end of input", "failFromCall", -1, AVERROR_EOF},    {"error -2", "failFromCall", -2, AVERROR(EIO)},
      {"error -1000", "failFromCall", -1000, AVERROR(EIO)}, {"zero bytes", "failFromCall", 0, 0},
      {"exception", "throwFromCall", 1, AVERROR(EIO)},      {"more than asked", "overReport", 1, AVERROR(EIO)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Demuxer t("h264.mkv");
    if (!strcmp(c.field, "failFromCall")) {
      t.set("failFromCall", 1);
      t.set("failResult", c.value);
    } else {
      t.set(c.field, c.value);
    }
    uint8_t buf[4096];
    int r = znt_demuxer_io_read(t.d, buf, sizeof buf);
    EXPECT_EQ(r, c.expected);
    EXPECT_FALSE(t.env->ExceptionCheck());
  }
}

TEST(DemuxerIo, AbortStopsIoWithoutCallingTheHost) {
  Demuxer t("h264.mkv");
  znt_demuxer_abort(t.d);
  uint8_t buf[16];
  EXPECT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), AVERROR_EXIT);
  EXPECT_EQ(znt_demuxer_io_seek(t.d, 0, SEEK_SET), AVERROR_EXIT);
  EXPECT_EQ(znt_demuxer_interrupt(t.d), 1);
  EXPECT_EQ(t.read_calls(), 0);
}

TEST(DemuxerIo, SeekPassesWhenceWithoutTheForceBit) {
  Demuxer t("h264.mkv");
  EXPECT_GT(znt_demuxer_io_seek(t.d, 0, AVSEEK_SIZE), 0);
  EXPECT_EQ(t.last_whence(), AVSEEK_SIZE);
  EXPECT_EQ(znt_demuxer_io_seek(t.d, 10, SEEK_SET | AVSEEK_FORCE), 10);
  EXPECT_EQ(t.last_whence(), SEEK_SET);
  EXPECT_EQ(znt_demuxer_io_seek(t.d, 5, SEEK_CUR), 15);
  t.set_flag("sizeUnknown", true);
  EXPECT_EQ(znt_demuxer_io_seek(t.d, 0, AVSEEK_SIZE), AVERROR(EIO));
  t.set_flag("seekThrows", true);
  EXPECT_EQ(znt_demuxer_io_seek(t.d, 0, SEEK_SET), AVERROR(EIO));
  EXPECT_FALSE(t.env->ExceptionCheck());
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
    Demuxer t(c.media);
    ASSERT_EQ(znt_demuxer_open(t.env, t.d, c.media), 0);
    EXPECT_EQ(t.d->matroska, c.matroska);
    EXPECT_EQ(t.d->fmt->probesize, c.probesize);
    EXPECT_EQ(t.d->fmt->max_analyze_duration, c.analyze);
    EXPECT_EQ(t.d->slot_count, static_cast<int32_t>(t.d->fmt->nb_streams));
  }
}

TEST(DemuxerOpen, StreamParamsComeFromTheFilterOutput) {
  Demuxer t("h264.mp4");
  ASSERT_EQ(znt_demuxer_open(t.env, t.d, "h264.mp4"), 0);
  const AVCodecParameters* raw = t.d->fmt->streams[0]->codecpar;
  ASSERT_EQ(raw->codec_id, AV_CODEC_ID_H264);
  ASSERT_EQ(raw->extradata[0], 1);  // avcC
  const AVCodecParameters* par = znt_stream_params(t.d, 0);
  ASSERT_NE(par, nullptr);
  EXPECT_NE(par, raw);
  ASSERT_GE(par->extradata_size, 4);
  const uint8_t start_code[] = {0, 0, 0, 1};
  EXPECT_EQ(memcmp(par->extradata, start_code, 4), 0);
  // The audio stream has no filter: its own parameters.
  EXPECT_EQ(znt_stream_params(t.d, 1), t.d->fmt->streams[1]->codecpar);
  EXPECT_EQ(znt_stream_params(t.d, t.d->slot_count), nullptr);
  EXPECT_EQ(znt_stream_params(t.d, -1), nullptr);
  EXPECT_EQ(znt_demuxer_format(t.d), t.d->fmt);
}

}  // namespace

namespace {

// Reads everything left, alternating a buffer that is too small with one
// that fits, so packets are held and then delivered.
int read_all(Demuxer& t, int limit) {
  std::vector<uint8_t> buf(1 << 20);
  int64_t info[5];
  int packets = 0;
  for (int i = 0; packets < limit; i++) {
    int r = znt_demuxer_read(t.env, t.d, buf.data(), i % 3 == 0 ? 16 : static_cast<int64_t>(buf.size()), info);
    if (r == 0 || r == -1) break;
    if (r > 0) packets++;
  }
  return packets;
}

// Every state the record can be released in: mid-filter, holding a packet,
// after a seek, after an I/O failure. The sanitizer build checks for leaks.
TEST(DemuxerLifecycle, ReleaseFromEveryReadState) {
  for (const char* media : {"h264.mp4", "hevc.mkv", "mpeg4-packed.avi", "late.ts", "subs.mkv", "raw300k.mkv"}) {
    SCOPED_TRACE(media);
    for (int stop_after : {0, 1, 5, 1000000}) {
      Demuxer t(media);
      ASSERT_EQ(znt_demuxer_open(t.env, t.d, media), 0);
      int n = read_all(t, stop_after);
      if (stop_after == 5) {
        EXPECT_EQ(znt_demuxer_seek(t.env, t.d, 1000000, -1), 0);
        read_all(t, 3);
        // Leave a packet held for a larger buffer.
        std::vector<uint8_t> tiny(1);
        int64_t info[5];
        znt_demuxer_read(t.env, t.d, tiny.data(), 0, info);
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
      Demuxer t(media);
      ASSERT_EQ(znt_demuxer_open(t.env, t.d, media), 0);
      total_calls = t.read_calls();
    }
    for (int call = 1; call <= total_calls; call++) {
      Demuxer t(media);
      t.set("failFromCall", call);
      t.set("failResult", -2);
      int r = znt_demuxer_open(t.env, t.d, media);
      if (r < 0) {
        EXPECT_TRUE(!strncmp(t.d->error, "open: ", 6) || !strncmp(t.d->error, "streams: ", 9)) << t.d->error;
      } else {
        // Stream analysis may stop short of the failure and still succeed;
        // reading then meets it.
        read_all(t, 1000000);
      }
    }
  }
}

// A source answering 0 bytes for ever would keep FFmpeg asking (millions of
// times over a Matroska resync): a long run of empty answers is the end of
// the input, and a shorter one changes nothing.
TEST(DemuxerIo, EmptyReadsWithoutEndAreTheEndOfInput) {
  {
    Demuxer t("h264.mkv");
    t.set("failFromCall", 1);
    t.set("failResult", 0);
    uint8_t buf[4096];
    for (int i = 1; i < ZNT_EMPTY_READS; i++) ASSERT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), 0) << i;
    EXPECT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), AVERROR_EOF);
    EXPECT_EQ(znt_demuxer_io_read(t.d, buf, sizeof buf), AVERROR_EOF);
    EXPECT_EQ(t.read_calls(), ZNT_EMPTY_READS + 1);
  }
  // Opening over such a source ends soon: failed with its text when it gave
  // nothing, or opened on what came before and then read to its end.
  for (const char* media : {"h264.mkv", "h264.mp4", "h264.ts"}) {
    for (int from : {1, 2, 3}) {
      SCOPED_TRACE(std::string(media) + " from read " + std::to_string(from));
      Demuxer t(media);
      t.set("failFromCall", from);
      t.set("failResult", 0);
      const int r = znt_demuxer_open(t.env, t.d, media);
      if (from == 1) {
        EXPECT_LT(r, 0);
      }
      if (r < 0) {
        EXPECT_GT(strlen(t.d->error), 0u);
      } else {
        read_all(t, 1000000);
      }
      EXPECT_LT(t.read_calls(), 100 * ZNT_EMPTY_READS);
    }
  }
  // Empty answers before the data, one short of the end: opened and read
  // as without them.
  for (const char* media : {"h264.mkv", "h264.mp4"}) {
    SCOPED_TRACE(media);
    Demuxer plain(media);
    ASSERT_EQ(znt_demuxer_open(plain.env, plain.d, media), 0);
    Demuxer t(media);
    t.set("emptyBeforeCall", ZNT_EMPTY_READS);
    ASSERT_EQ(znt_demuxer_open(t.env, t.d, media), 0);
    EXPECT_EQ(t.d->fmt->nb_streams, plain.d->fmt->nb_streams);
    EXPECT_EQ(read_all(t, 1000000), read_all(plain, 1000000));
  }
}

}  // namespace
