// What the native methods share: handles, direct buffers, strings. Only the
// files of this folder include it; the core never sees jni.h.
#pragma once

#include <jni.h>
#include <stdint.h>

#include "bridge/bridge.h"

// A handle is a record's address widened with its sign, so a 32-bit process
// hands out addresses at or above 0x80000000 as negative numbers and narrows
// them back to the same address.
inline jlong znt_to_handle(const void* record) { return static_cast<jlong>(reinterpret_cast<intptr_t>(record)); }

template <typename T>
inline T* znt_from_handle(jlong handle) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(handle));
}

// The address of a direct buffer that really holds at least `size` bytes,
// whatever count the host claims elsewhere; null for a null buffer, one that
// is not direct (no address; its capacity is -1) or one whose capacity is
// below `size`. `capacity`, when given, receives the buffer's real capacity.
inline uint8_t* znt_direct_buffer(JNIEnv* env, jobject buffer, int64_t size, int64_t* capacity = nullptr) {
  if (!buffer) return nullptr;
  uint8_t* address = static_cast<uint8_t*>(env->GetDirectBufferAddress(buffer));
  if (!address) return nullptr;
  const int64_t room = env->GetDirectBufferCapacity(buffer);
  if (room < size) return nullptr;
  if (capacity) *capacity = room;
  return address;
}

// A Java string's modified UTF-8 for the length of one call; null for a null
// string and when the VM could not make the copy.
struct znt_utf {
  JNIEnv* env;
  jstring s;
  const char* chars;
  znt_utf(JNIEnv* e, jstring str) : env(e), s(str), chars(str ? e->GetStringUTFChars(str, nullptr) : nullptr) {}
  ~znt_utf() {
    if (chars) env->ReleaseStringUTFChars(s, chars);
  }
  znt_utf(const znt_utf&) = delete;
  znt_utf& operator=(const znt_utf&) = delete;
};
