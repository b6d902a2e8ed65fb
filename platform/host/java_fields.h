// Field access on the Java stand-ins by name; the stand-ins are test
// plumbing, so the lookups are not cached.
#pragma once

#include <jni.h>

inline jfieldID java_field(JNIEnv* env, jobject object, const char* name, const char* sig) {
  jclass cls = env->GetObjectClass(object);
  jfieldID id = env->GetFieldID(cls, name, sig);
  env->DeleteLocalRef(cls);
  return id;
}

inline int java_get_int(JNIEnv* env, jobject o, const char* name) {
  return env->GetIntField(o, java_field(env, o, name, "I"));
}

inline void java_set_int(JNIEnv* env, jobject o, const char* name, int v) {
  env->SetIntField(o, java_field(env, o, name, "I"), v);
}

inline bool java_get_bool(JNIEnv* env, jobject o, const char* name) {
  return env->GetBooleanField(o, java_field(env, o, name, "Z"));
}

inline void java_set_bool(JNIEnv* env, jobject o, const char* name, bool v) {
  env->SetBooleanField(o, java_field(env, o, name, "Z"), v);
}
