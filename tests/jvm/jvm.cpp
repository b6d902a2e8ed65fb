#include "jvm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "embedded_jvm.h"

namespace {

JNIEnv* env;

}  // namespace

JNIEnv* test_jvm_env() {
  if (env) return env;
  env = start_embedded_jvm(ZNT_TEST_CLASSES);
  if (!env) {
    ADD_FAILURE() << "could not start a JVM";
    std::abort();
  }
  return env;
}

jobject test_host_source(JNIEnv* e, const char* media_name) {
  jclass path_class = e->FindClass("java/nio/file/Path");
  jclass cls = e->FindClass("cz/zentrik/tv/tool/HostSource");
  jclass str_class = e->FindClass("java/lang/String");
  if (!path_class || !cls || !str_class) return nullptr;
  jmethodID of = e->GetStaticMethodID(path_class, "of", "(Ljava/lang/String;[Ljava/lang/String;)Ljava/nio/file/Path;");
  jstring name = e->NewStringUTF(test_media(media_name).c_str());
  jobjectArray none = e->NewObjectArray(0, str_class, nullptr);
  jobject path = e->CallStaticObjectMethod(path_class, of, name, none);
  if (e->ExceptionCheck()) {
    e->ExceptionDescribe();
    e->ExceptionClear();
    return nullptr;
  }
  jmethodID source_of = e->GetStaticMethodID(cls, "of", "(Ljava/nio/file/Path;)Lcz/zentrik/tv/tool/HostSource;");
  jobject source = e->CallStaticObjectMethod(cls, source_of, path);
  if (e->ExceptionCheck()) {
    e->ExceptionDescribe();
    e->ExceptionClear();
    source = nullptr;
  }
  e->DeleteLocalRef(name);
  e->DeleteLocalRef(none);
  e->DeleteLocalRef(path);
  e->DeleteLocalRef(path_class);
  e->DeleteLocalRef(cls);
  e->DeleteLocalRef(str_class);
  return source;
}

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
