// A JVM inside the C++ tests, for code that calls the host: started once,
// with JNI checking on, the project's classes on its class path.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "test_source.h"

JNIEnv* test_jvm_env();

// A cz.zentrik.tv.tool.HostSource over these bytes, or over a media file's
// (a local reference; null when the class is missing).
jobject test_host_source_over(JNIEnv* env, const std::vector<uint8_t>& data);
jobject test_host_source(JNIEnv* env, const char* media_name);
void test_set_int_field(JNIEnv* env, jobject object, const char* name, int value);
void test_set_bool_field(JNIEnv* env, jobject object, const char* name, bool value);
int test_get_int_field(JNIEnv* env, jobject object, const char* name);
