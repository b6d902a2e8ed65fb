/*
 * Keeps one JVM for the whole process and builds and steers Java objects in it through JNI. The
 * setters find their field by name and type signature on each call, so a mismatch with the Java
 * class aborts the run.
 */
#include "fuzz_jvm.h"

#include <stdio.h>
#include <stdlib.h>

#include "embedded_jvm.h"

namespace {

// A JNIEnv belongs to one thread: later callers must be on the thread that made the first call.
JNIEnv* env;

}  // namespace

JNIEnv* fuzz_jvm_env() {
  if (env) return env;
  // Its -Xcheck:jni turns JNI misuse into an abort the fuzzer records.
  env = start_embedded_jvm(ZNT_FUZZ_CLASSES, {"-Xmx256m", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1"});
  if (!env) {
    fprintf(stderr, "fuzz: could not start a JVM\n");
    abort();
  }
  return env;
}

// Returns a local reference, which the caller's frame must release, as the demuxer target's
// PopLocalFrame does.
jobject fuzz_host_source(JNIEnv* e, const uint8_t* data, size_t size) {
  jclass cls = e->FindClass("cz/zentrik/tv/tool/HostSource");
  if (!cls) abort();
  jbyteArray bytes = e->NewByteArray(static_cast<jsize>(size));
  if (!bytes) abort();
  e->SetByteArrayRegion(bytes, 0, static_cast<jsize>(size), reinterpret_cast<const jbyte*>(data));
  jobject source = e->NewObject(cls, e->GetMethodID(cls, "<init>", "([B)V"), bytes);
  if (!source) abort();
  e->DeleteLocalRef(bytes);
  e->DeleteLocalRef(cls);
  return source;
}

static jfieldID field(JNIEnv* e, jobject object, const char* name, const char* sig) {
  jclass cls = e->GetObjectClass(object);
  jfieldID id = e->GetFieldID(cls, name, sig);
  // The ID outlives this reference, since the object keeps its class loaded.
  e->DeleteLocalRef(cls);
  if (!id) abort();
  return id;
}

void fuzz_set_int(JNIEnv* e, jobject object, const char* name, int value) {
  e->SetIntField(object, field(e, object, name, "I"), value);
}

void fuzz_set_long(JNIEnv* e, jobject object, const char* name, int64_t value) {
  e->SetLongField(object, field(e, object, name, "J"), value);
}

void fuzz_set_bool(JNIEnv* e, jobject object, const char* name, bool value) {
  e->SetBooleanField(object, field(e, object, name, "Z"), value);
}
