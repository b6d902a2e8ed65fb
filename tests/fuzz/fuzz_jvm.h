// What every fuzz target shares: a JVM embedded in the fuzzing process for
// the targets that go through the native methods (presentation and
// compositing call the host's stand-ins through it), and a little reader
// over the fuzz input.
#pragma once

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

// The JVM, started on first use with the project's classes on its class path.
JNIEnv* fuzz_jvm_env();
void fuzz_set_int(JNIEnv* env, jobject object, const char* name, int value);
void fuzz_set_bool(JNIEnv* env, jobject object, const char* name, bool value);
// Forgets what the engine logged, so a long run does not grow the stand-in
// log without bound.
void fuzz_forget_log();

// Takes little-endian values off the front of the input; past its end every
// value is 0.
struct fuzz_input {
  const uint8_t* data;
  size_t size;

  uint8_t u8() {
    if (!size) return 0;
    size--;
    return *data++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return static_cast<uint32_t>(u16() | static_cast<uint32_t>(u16()) << 16); }
  // Up to n bytes as one piece (fewer at the end of the input).
  const uint8_t* take(size_t n, size_t* got) {
    *got = n < size ? n : size;
    const uint8_t* p = data;
    data += *got;
    size -= *got;
    return p;
  }
};
