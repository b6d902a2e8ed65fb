/*
 * Two callbacks drop messages by level, then hand format and arguments straight to Android's
 * logger, with no buffer in between.
 */
#include <android/log.h>

extern "C" {
#include <libavutil/log.h>
}

#include "bridge.h"

void znt_ffmpeg_log(void*, int level, const char* fmt, va_list args) {
  // Lower levels are more severe: AV_LOG_INFO (32) stops here, AV_LOG_WARNING (24) passes.
  if (level > AV_LOG_WARNING) return;
  int prio = level <= AV_LOG_ERROR ? ANDROID_LOG_WARN : ANDROID_LOG_DEBUG;
  __android_log_vprint(prio, ZNT_FFMPEG_TAG, fmt, args);
}

void znt_ass_log(int level, const char* fmt, va_list args, void*) {
  // libass: 0 fatal, 1 error, 2 warning ... 7 debug.
  if (level > 1) return;
  __android_log_vprint(ANDROID_LOG_WARN, ZNT_TAG, fmt, args);
}

void znt_install_ffmpeg_log() { av_log_set_callback(znt_ffmpeg_log); }
