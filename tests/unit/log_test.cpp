// Log routing: which FFmpeg and libass levels reach the Android log, with
// which priority and tag, and that the text passes through unchanged.
#include <android/log.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "bridge/bridge.h"
#include "host_log.h"

namespace {

void ffmpeg_log(int level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  znt_ffmpeg_log(nullptr, level, fmt, ap);
  va_end(ap);
}

void ass_log(int level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  znt_ass_log(level, fmt, ap, nullptr);
  va_end(ap);
}

struct LevelCase {
  int level;
  int priority;  // 0: nothing logged
};

TEST(LogRouting, FfmpegLevels) {
  const LevelCase cases[] = {
      {AV_LOG_PANIC, ANDROID_LOG_WARN},
      {AV_LOG_FATAL, ANDROID_LOG_WARN},
      {AV_LOG_ERROR, ANDROID_LOG_WARN},
      {17, ANDROID_LOG_DEBUG},
      {AV_LOG_WARNING, ANDROID_LOG_DEBUG},
      {25, 0},
      {AV_LOG_INFO, 0},
      {AV_LOG_VERBOSE, 0},
      {AV_LOG_DEBUG, 0},
      {AV_LOG_TRACE, 0},
  };
  host_log_take();
  for (const LevelCase& c : cases) {
    ffmpeg_log(c.level, "level %d says %s\n", c.level, "hi");
    std::vector<host_log_entry> got = host_log_take();
    SCOPED_TRACE(c.level);
    if (!c.priority) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].priority, c.priority);
    EXPECT_EQ(got[0].tag, "ZentrikTV.FFmpeg");
    // No context prefix; the trailing line break is FFmpeg's and stays.
    EXPECT_EQ(got[0].text, "level " + std::to_string(c.level) + " says hi\n");
  }
}

TEST(LogRouting, AssLevels) {
  host_log_take();
  for (int level = 0; level <= 7; level++) {
    ass_log(level, "libass %d", level);
    std::vector<host_log_entry> got = host_log_take();
    SCOPED_TRACE(level);
    if (level > 1) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].priority, ANDROID_LOG_WARN);
    EXPECT_EQ(got[0].tag, "ZentrikTV.Native");
    EXPECT_EQ(got[0].text, "libass " + std::to_string(level));
  }
}

TEST(LogRouting, InstalledCallbackRoutesAvLog) {
  // Other tests of this program may have installed it already.
  av_log_set_callback(av_log_default_callback);
  host_log_take();
  av_log(nullptr, AV_LOG_ERROR, "before install\n");
  EXPECT_TRUE(host_log_take().empty());
  znt_install_ffmpeg_log();
  znt_install_ffmpeg_log();
  av_log(nullptr, AV_LOG_ERROR, "after install\n");
  std::vector<host_log_entry> got = host_log_take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "after install\n");
  av_log_set_callback(av_log_default_callback);
}

}  // namespace
