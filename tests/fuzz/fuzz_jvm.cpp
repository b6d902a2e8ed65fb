#include "fuzz_jvm.h"

#include <stdio.h>
#include <stdlib.h>

#include "embedded_jvm.h"

namespace {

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

static jfieldID field(JNIEnv* e, jobject object, const char* name, const char* sig) {
  jclass cls = e->GetObjectClass(object);
  jfieldID id = e->GetFieldID(cls, name, sig);
  e->DeleteLocalRef(cls);
  if (!id) abort();
  return id;
}

void fuzz_set_int(JNIEnv* e, jobject object, const char* name, int value) {
  e->SetIntField(object, field(e, object, name, "I"), value);
}

void fuzz_set_bool(JNIEnv* e, jobject object, const char* name, bool value) {
  e->SetBooleanField(object, field(e, object, name, "Z"), value);
}
