// Conventions every native method shares: handles, log tags, exports.
#pragma once

#include <jni.h>
#include <stdarg.h>
#include <stdint.h>

#define ZNT_EXPORT extern "C" __attribute__((visibility("default")))

#define ZNT_TAG "ZentrikTV.Native"
#define ZNT_FFMPEG_TAG "ZentrikTV.FFmpeg"

// A handle is a record's address widened with its sign, so a 32-bit process
// hands out addresses at or above 0x80000000 as negative numbers and narrows
// them back to the same address.
inline jlong znt_to_handle(const void* record) { return static_cast<jlong>(reinterpret_cast<intptr_t>(record)); }

template <typename T>
inline T* znt_from_handle(jlong handle) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(handle));
}

// FFmpeg's log callback: warnings become DEBUG, errors and worse WARN, the
// rest is dropped. Keeps no state, so any thread may call it.
void znt_ffmpeg_log(void* context, int level, const char* fmt, va_list args);
// libass's message callback: fatal and error messages become WARN.
void znt_ass_log(int level, const char* fmt, va_list args, void* data);
// Installs znt_ffmpeg_log as FFmpeg's log callback (idempotent).
void znt_install_ffmpeg_log();
