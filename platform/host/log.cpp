// Host stand-in for the Android log: every entry is kept in memory with its
// priority, tag and text so that tests can read exactly what the engine
// logged; with echo on (HostLog.setEcho, or ZNT_HOST_LOG_ECHO=1 in the
// environment) each entry is also written to stderr.
#include <android/log.h>
#include <jni.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "host_log.h"

namespace {

std::mutex log_lock;
std::vector<host_log_entry> entries;
std::atomic<int> echo{-1};  // -1: not decided yet, read from the environment

bool echo_on() {
  int e = echo.load();
  if (e < 0) {
    const char* v = std::getenv("ZNT_HOST_LOG_ECHO");
    e = (v && *v && *v != '0') ? 1 : 0;
    echo.store(e);
  }
  return e == 1;
}

const char* priority_letter(int prio) {
  static const char* const letters[] = {"?", "?", "V", "D", "I", "W", "E", "F", "S"};
  return prio >= 0 && prio <= 8 ? letters[prio] : "?";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int __android_log_vprint(int prio, const char* tag, const char* fmt,
                                                                           va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    text.resize(static_cast<size_t>(n));
  }
  if (echo_on())
    std::fprintf(stderr, "%s/%s: %s%s", priority_letter(prio), tag ? tag : "", text.c_str(),
                 text.empty() || text.back() != '\n' ? "\n" : "");
  std::lock_guard<std::mutex> g(log_lock);
  entries.push_back({prio, tag ? tag : "", std::move(text)});
  return n < 0 ? 0 : n;
}

extern "C" __attribute__((visibility("default"))) int __android_log_print(int prio, const char* tag, const char* fmt,
                                                                          ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return r;
}

std::vector<host_log_entry> host_log_take() {
  std::lock_guard<std::mutex> g(log_lock);
  std::vector<host_log_entry> out;
  out.swap(entries);
  return out;
}

void host_log_set_echo(bool on) { echo.store(on ? 1 : 0); }

// cz.zentrik.tv.host.HostLog: entries come back as a flat array of byte
// arrays, three per entry (priority as decimal text, tag, text), since log
// text need not be valid modified UTF-8.
extern "C" JNIEXPORT jobjectArray JNICALL Java_cz_zentrik_tv_host_HostLog_nTake(JNIEnv* env, jclass) {
  std::vector<host_log_entry> taken = host_log_take();
  jclass bytes_class = env->FindClass("[B");
  if (!bytes_class) return nullptr;
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(taken.size() * 3), bytes_class, nullptr);
  if (!out) return nullptr;
  jsize k = 0;
  for (const host_log_entry& e : taken) {
    std::string prio = std::to_string(e.priority);
    for (const std::string* s : {static_cast<const std::string*>(&prio), &e.tag, &e.text}) {
      jbyteArray b = env->NewByteArray(static_cast<jsize>(s->size()));
      if (!b) return nullptr;
      env->SetByteArrayRegion(b, 0, static_cast<jsize>(s->size()), reinterpret_cast<const jbyte*>(s->data()));
      env->SetObjectArrayElement(out, k++, b);
      env->DeleteLocalRef(b);
    }
  }
  return out;
}

extern "C" JNIEXPORT void JNICALL Java_cz_zentrik_tv_host_HostLog_nSetEcho(JNIEnv*, jclass, jboolean on) {
  host_log_set_echo(on);
}
