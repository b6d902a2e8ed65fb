// Starting the JVM that a C++ test program embeds as its host: the
// project's classes on its class path, -Xcheck:jni, and -Xrs (the JVM keeps
// off the process's signals, which the sanitizers and fuzzers use), then the
// caller's own options.
#pragma once

#include <jni.h>

#include <initializer_list>
#include <string>
#include <vector>

// The new JVM's environment for the calling thread, or null when it did not start.
inline JNIEnv* start_embedded_jvm(const char* classes, std::initializer_list<const char*> extra = {}) {
  std::string classpath = std::string("-Djava.class.path=") + classes;
  std::vector<JavaVMOption> options{{const_cast<char*>(classpath.c_str()), nullptr},
                                    {const_cast<char*>("-Xcheck:jni"), nullptr},
                                    {const_cast<char*>("-Xrs"), nullptr}};
  for (const char* option : extra) options.push_back({const_cast<char*>(option), nullptr});
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return nullptr;
  return env;
}
