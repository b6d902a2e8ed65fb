/*
 * Starts the JVM on the first request and hands the same environment to later callers. The other
 * functions build HostSource objects from bytes and reach into Java objects by field name, which
 * is how tests steer the host and read its counters.
 */
#include "jvm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "embedded_jvm.h"

namespace {

// A JNIEnv belongs to one thread, so this is usable only on the thread that made the first
// request.
JNIEnv* env;

}  // namespace

JNIEnv* test_jvm_env() {
  if (env) return env;
  env = start_embedded_jvm(ZNT_TEST_CLASSES);
  if (!env) {
    ADD_FAILURE() << "could not start a JVM";
    // Callers use the result without a null check, so the process ends here.
    std::abort();
  }
  return env;
}

jobject test_host_source_over(JNIEnv* e, const std::vector<uint8_t>& data) {
  jclass cls = e->FindClass("cz/zentrik/tv/tool/HostSource");
  jbyteArray bytes = cls ? e->NewByteArray(static_cast<jsize>(data.size())) : nullptr;
  // The JNI exception behind a null result stays pending for the caller.
  if (!bytes) return nullptr;
  e->SetByteArrayRegion(bytes, 0, static_cast<jsize>(data.size()), reinterpret_cast<const jbyte*>(data.data()));
  jobject source = e->NewObject(cls, e->GetMethodID(cls, "<init>", "([B)V"), bytes);
  e->DeleteLocalRef(bytes);
  e->DeleteLocalRef(cls);
  return source;
}

jobject test_host_source(JNIEnv* e, const char* media_name) {
  return test_host_source_over(e, test_file_bytes(test_media(media_name)));
}

// The signature must match the declared type, "I" for int and "Z" for boolean. The ID is no
// reference and outlives the deleted class reference.
static jfieldID field(JNIEnv* e, jobject object, const char* name, const char* sig) {
  jclass cls = e->GetObjectClass(object);
  jfieldID id = e->GetFieldID(cls, name, sig);
  e->DeleteLocalRef(cls);
  return id;
}

void test_set_int_field(JNIEnv* e, jobject object, const char* name, int value) {
  e->SetIntField(object, field(e, object, name, "I"), value);
}

void test_set_bool_field(JNIEnv* e, jobject object, const char* name, bool value) {
  e->SetBooleanField(object, field(e, object, name, "Z"), value);
}

int test_get_int_field(JNIEnv* e, jobject object, const char* name) {
  return e->GetIntField(object, field(e, object, name, "I"));
}
