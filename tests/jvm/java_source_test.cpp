// The demuxer's source over the host's source object, driven through a real
// JVM and the project's HostSource: the transfer buffer, the answers mapped
// to FFmpeg codes, exceptions, whence.
#include "jni/java_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jvm.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace {

// One HostSource object and the native source made over it, both released when the test's scope
// ends. The steering fields are set on the Java object, so a change takes effect on the next
// native call without making the source again.
struct Source {
  JNIEnv* env = test_jvm_env();
  jobject source = nullptr;
  znt_java_source* d = nullptr;

  explicit Source(const char* media) {
    source = test_host_source(env, media);
    EXPECT_NE(source, nullptr);
    d = znt_java_source_create(env, source);
    EXPECT_NE(d, nullptr);
  }
  ~Source() {
    znt_java_source_free(env, d);
    env->DeleteLocalRef(source);
  }
  void set(const char* field, int value) { test_set_int_field(env, source, field, value); }
  void set_flag(const char* field, bool value) { test_set_bool_field(env, source, field, value); }
  int read_calls() { return test_get_int_field(env, source, "readCalls"); }
  // Last element of one of the source's List<Integer> records.
  int last_of(const char* list_field) {
    // Needs at least one recorded call: the index is the size less one, and an empty list would be
    // asked for element -1.
    jclass cls = env->GetObjectClass(source);
    jobject list = env->GetObjectField(source, env->GetFieldID(cls, list_field, "Ljava/util/List;"));
    jclass list_class = env->GetObjectClass(list);
    jint n = env->CallIntMethod(list, env->GetMethodID(list_class, "size", "()I"));
    // JNI permits very few calls while an exception is pending, so each Java call is checked
    // before the next one.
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

TEST(JavaSource, ReadAsksTheHostForAtMostOneTransferBuffer) {
  Source t("raw300k.mkv");
  std::vector<uint8_t> buf(200000);
  // The file must hold at least 131072 + 131072 + 100 = 262244 bytes for the three reads to be
  // filled. The first asks for 200000 and is cut to 131072, a short read that the caller has to
  // continue itself.
  EXPECT_EQ(znt_java_source_read(t.d, buf.data(), 200000), 131072);
  EXPECT_EQ(t.last_read_size(), 131072);
  EXPECT_EQ(znt_java_source_read(t.d, buf.data(), 131072), 131072);
  EXPECT_EQ(t.last_read_size(), 131072);
  // A request below the limit reaches the host unchanged, so the host is not made to read ahead.
  EXPECT_EQ(znt_java_source_read(t.d, buf.data(), 100), 100);
  EXPECT_EQ(t.last_read_size(), 100);
}

TEST(JavaSource, ReadFaultsBecomeFfmpegCodes) {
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
    // A new source for each case, so that its calls count from 1 again and no steering is left
    // from the case before.
    Source t("h264.mkv");
    // Here the case's value is the host's answer, and the faulty call is the first. In the other
    // cases the value goes straight into the named field.
    if (!strcmp(c.field, "failFromCall")) {
      t.set("failFromCall", 1);
      t.set("failResult", c.value);
    } else {
      t.set(c.field, c.value);
    }
    uint8_t buf[4096];
    int r = znt_java_source_read(t.d, buf, sizeof buf);
    // Only -1 means end of input. Other negative answers, a thrown exception and a count above the
    // requested size become EIO, while 0 is passed on as 0.
    EXPECT_EQ(r, c.expected);
    // The exception must be cleared in the native source, or it would still be pending at the
    // caller's next JNI call.
    EXPECT_FALSE(t.env->ExceptionCheck());
  }
}

TEST(JavaSource, SeekPassesWhenceAndMapsFailures) {
  Source t("h264.mkv");
  // AVSEEK_SIZE asks for the size and moves nothing; the host gets the flag as its whence.
  EXPECT_GT(znt_java_source_seek(t.d, 0, AVSEEK_SIZE), 0);
  EXPECT_EQ(t.last_whence(), AVSEEK_SIZE);
  EXPECT_EQ(znt_java_source_seek(t.d, 10, SEEK_SET), 10);
  EXPECT_EQ(t.last_whence(), SEEK_SET);
  // Relative to the 10 set by the seek before it: 10 + 5 = 15.
  EXPECT_EQ(znt_java_source_seek(t.d, 5, SEEK_CUR), 15);
  t.set_flag("sizeUnknown", true);
  EXPECT_EQ(znt_java_source_seek(t.d, 0, AVSEEK_SIZE), AVERROR(EIO));
  t.set_flag("seekThrows", true);
  // sizeUnknown is still on, but this is a SEEK_SET, so the failure comes from the exception.
  EXPECT_EQ(znt_java_source_seek(t.d, 0, SEEK_SET), AVERROR(EIO));
  EXPECT_FALSE(t.env->ExceptionCheck());
}

}  // namespace
