// The JVM embedded in the fuzzing process for the targets that go through
// the native methods (presentation and compositing call the host's
// stand-ins through it).
#pragma once

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

#include "fuzz_input.h"

// The JVM, started on first use with the project's classes on its class path.
JNIEnv* fuzz_jvm_env();
// A cz.zentrik.tv.tool.HostSource over a copy of the bytes.
jobject fuzz_host_source(JNIEnv* env, const uint8_t* data, size_t size);
void fuzz_set_int(JNIEnv* env, jobject object, const char* name, int value);
void fuzz_set_long(JNIEnv* env, jobject object, const char* name, int64_t value);
void fuzz_set_bool(JNIEnv* env, jobject object, const char* name, bool value);
