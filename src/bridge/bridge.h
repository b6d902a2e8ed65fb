// What every part of the engine shares: the export macro, the log tags and
// the routing of FFmpeg's and libass's messages into the Android log. No
// host API here: the core includes this, the JNI glue adds src/jni/glue.h.
#pragma once

#include <stdarg.h>
#include <string.h>

#include <type_traits>

#define ZNT_EXPORT extern "C" __attribute__((visibility("default")))

#define ZNT_TAG "ZentrikTV.Native"
#define ZNT_FFMPEG_TAG "ZentrikTV.FFmpeg"

// FFmpeg's log callback: warnings become DEBUG, errors and worse WARN, the
// rest is dropped. Keeps no state, so any thread may call it.
void znt_ffmpeg_log(void* context, int level, const char* fmt, va_list args);
// libass's message callback: fatal and error messages become WARN.
void znt_ass_log(int level, const char* fmt, va_list args, void* data);
// Installs znt_ffmpeg_log as FFmpeg's log callback (idempotent).
void znt_install_ffmpeg_log();

// FFmpeg's C code keeps in its enum fields whatever a bitstream says (an
// MPEG-2 colour matrix of 65, say); C++ may not load such a value through the
// enum type. The field's bytes are read as the int they are.
template <typename E>
inline int znt_enum_value(const E& field) {
  static_assert(std::is_enum_v<E> && sizeof(E) == sizeof(int));
  int value;
  memcpy(&value, &field, sizeof value);
  return value;
}
