// Host stand-in for the Android native window over the Java stand-in
// android.view.Surface, and plain memory windows that no Surface backs
// (host_window.h). Each lock hands out a fresh buffer filled with 0xAB,
// followed by a guard zone; each post reports the buffer to the Surface
// (Surface.onPost) and counts a changed guard zone as an overrun. The steering
// fields are read on every call, so a test can change them between calls;
// their IDs are looked up once per window.
#include <android/native_window.h>
#include <android/native_window_jni.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

#include "host_window.h"

namespace {

constexpr int32_t kYv12 = 0x32315659;
constexpr size_t kGuard = 65536;

JNIEnv* env_of(JavaVM* vm) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK)
    vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
  return env;
}

// Bytes a buffer of this format, stride (pixels) and height occupies.
size_t buffer_size(int32_t format, int32_t stride, int32_t height) {
  size_t s = static_cast<size_t>(stride), h = static_cast<size_t>(height);
  if (format == kYv12) {
    size_t c = ((s + 1) / 2 + 15) / 16 * 16;
    return s * h + 2 * c * ((h + 1) / 2);
  }
  if (format == WINDOW_FORMAT_RGB_565) return s * h * 2;
  return s * h * 4;
}

struct SurfaceIds {
  jfieldID width, height, no_window, formats, fail_locks, report_format, report_stride, report_height, skip_bytes;
  jfieldID geometry_formats, dataspaces;
  jfieldID windows, live_windows, locks, overruns;
  jmethodID on_geometry, on_dataspace, on_post, on_frame_rate;

  void look_up(JNIEnv* env, jobject surface) {
    jclass cls = env->GetObjectClass(surface);
    width = env->GetFieldID(cls, "width", "I");
    height = env->GetFieldID(cls, "height", "I");
    no_window = env->GetFieldID(cls, "noWindow", "Z");
    formats = env->GetFieldID(cls, "formats", "[I");
    fail_locks = env->GetFieldID(cls, "failLocks", "I");
    report_format = env->GetFieldID(cls, "reportFormat", "I");
    report_stride = env->GetFieldID(cls, "reportStride", "I");
    report_height = env->GetFieldID(cls, "reportHeight", "I");
    skip_bytes = env->GetFieldID(cls, "skipBytes", "Z");
    geometry_formats = env->GetFieldID(cls, "geometryFormats", "[I");
    dataspaces = env->GetFieldID(cls, "dataspaces", "[I");
    windows = env->GetFieldID(cls, "windows", "I");
    live_windows = env->GetFieldID(cls, "liveWindows", "I");
    locks = env->GetFieldID(cls, "locks", "I");
    overruns = env->GetFieldID(cls, "overruns", "I");
    on_geometry = env->GetMethodID(cls, "onGeometry", "(III)V");
    on_dataspace = env->GetMethodID(cls, "onDataspace", "(IZ)V");
    on_post = env->GetMethodID(cls, "onPost", "(IIII[B)V");
    on_frame_rate = env->GetMethodID(cls, "onFrameRate", "(FIIJ)V");
    env->DeleteLocalRef(cls);
  }
};

// The Surface's report methods do not throw; should one, the engine must not
// see a pending exception.
bool reported(JNIEnv* env) {
  if (!env->ExceptionCheck()) return true;
  env->ExceptionDescribe();
  env->ExceptionClear();
  return false;
}

void add(JNIEnv* env, jobject o, jfieldID f, int delta) { env->SetIntField(o, f, env->GetIntField(o, f) + delta); }

// True when the value is in the list the Surface field holds, or the field
// holds none.
bool offered(JNIEnv* env, jobject surface, jfieldID formats, int32_t format) {
  auto list = static_cast<jintArray>(env->GetObjectField(surface, formats));
  if (!list) return true;
  jsize n = env->GetArrayLength(list);
  std::vector<jint> v(static_cast<size_t>(n));
  env->GetIntArrayRegion(list, 0, n, v.data());
  env->DeleteLocalRef(list);
  for (jint f : v)
    if (f == format) return true;
  return false;
}

}  // namespace

struct ANativeWindow {
  std::atomic<int> refs{1};
  JavaVM* vm = nullptr;
  jobject surface = nullptr;  // null for a memory window
  int32_t memory_width = 0, memory_height = 0;
  host_window_steering steering{};  // a memory window's
  int posts = 0, overruns = 0;
  int32_t dataspace = 0, posted_dataspace = 0;  // a memory window's
  int dataspace_calls = 0;
  SurfaceIds ids{};
  int32_t width = 0, height = 0, format = 0;  // geometry; 0: the window's own
  bool locked = false;
  ANativeWindow_Buffer buffer{};
  size_t size = 0;  // bytes of the buffer; the guard zone follows
  std::vector<uint8_t> pixels;
  std::vector<host_frame_rate_call> rates;
};

extern "C" JNIEXPORT ANativeWindow* ANativeWindow_fromSurface(JNIEnv* env, jobject surface) {
  if (!surface) return nullptr;
  SurfaceIds ids{};
  ids.look_up(env, surface);
  add(env, surface, ids.windows, 1);
  if (env->GetBooleanField(surface, ids.no_window)) return nullptr;
  ANativeWindow* w = new ANativeWindow;
  env->GetJavaVM(&w->vm);
  w->surface = env->NewGlobalRef(surface);
  w->ids = ids;
  add(env, surface, ids.live_windows, 1);
  return w;
}

ANativeWindow* host_memory_window(int32_t width, int32_t height) {
  ANativeWindow* w = new ANativeWindow;
  w->memory_width = width;
  w->memory_height = height;
  return w;
}

void host_window_steer(ANativeWindow* w, const host_window_steering* steering) { w->steering = *steering; }

int host_window_posts(const ANativeWindow* w) { return w->posts; }

int host_window_overruns(const ANativeWindow* w) { return w->overruns; }

int32_t host_window_posted_dataspace(const ANativeWindow* w) { return w->posted_dataspace; }

int32_t host_window_dataspace(const ANativeWindow* w) { return w->dataspace; }

int host_window_dataspace_calls(const ANativeWindow* w) { return w->dataspace_calls; }

const uint8_t* host_window_posted(const ANativeWindow* w, ANativeWindow_Buffer* geometry) {
  *geometry = w->buffer;
  return w->posts ? w->pixels.data() : nullptr;
}

namespace {

bool listed(const int32_t (&list)[4], int32_t value) {
  if (!list[0] && !list[1] && !list[2] && !list[3]) return true;
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

}  // namespace

extern "C" JNIEXPORT void ANativeWindow_acquire(ANativeWindow* w) { w->refs++; }

extern "C" JNIEXPORT void ANativeWindow_release(ANativeWindow* w) {
  if (--w->refs > 0) return;
  if (!w->surface) {
    delete w;
    return;
  }
  JNIEnv* env = env_of(w->vm);
  add(env, w->surface, w->ids.live_windows, -1);
  env->DeleteGlobalRef(w->surface);
  delete w;
}

extern "C" JNIEXPORT int32_t ANativeWindow_setBuffersGeometry(ANativeWindow* w, int32_t width, int32_t height,
                                                              int32_t format) {
  if (width < 0 || height < 0 || (width == 0) != (height == 0)) return -22;
  if (!w->surface && !listed(w->steering.geometry_formats, format)) return -22;
  JNIEnv* env = w->surface ? env_of(w->vm) : nullptr;
  if (env && !offered(env, w->surface, w->ids.geometry_formats, format)) return -22;
  w->width = width;
  w->height = height;
  w->format = format;
  if (!env) return 0;
  env->CallVoidMethod(w->surface, w->ids.on_geometry, width, height, format);
  return reported(env) ? 0 : -22;
}

// Android 9's call, under its own name: the engine finds it by looking the
// name up, as on a device.
extern "C" JNIEXPORT int32_t ANativeWindow_setBuffersDataSpace(ANativeWindow* w, int32_t dataspace) {
  w->dataspace_calls++;
  if (!w->surface) {
    if (w->steering.refuse_dataspace && dataspace != 0) return -22;
    w->dataspace = dataspace;
    return 0;
  }
  JNIEnv* env = env_of(w->vm);
  const bool taken = offered(env, w->surface, w->ids.dataspaces, dataspace);
  env->CallVoidMethod(w->surface, w->ids.on_dataspace, dataspace, static_cast<jboolean>(taken));
  return reported(env) && taken ? 0 : -22;
}

namespace {

void hand_out(ANativeWindow* w, ANativeWindow_Buffer* out, int32_t width, int32_t height, int32_t stride,
              int32_t format) {
  // Like the platform's allocators, rows are whole multiples of 16 pixels.
  if (!stride) stride = (width + 15) / 16 * 16;
  w->size = buffer_size(format, stride, height);
  w->pixels.assign(w->size + kGuard, 0xAB);
  w->buffer = ANativeWindow_Buffer{width, height, stride, format, w->pixels.data(), {}};
  *out = w->buffer;
  w->locked = true;
}

// Counts the post; true when the guard zone is as it was handed out.
bool post(ANativeWindow* w) {
  w->locked = false;
  w->posts++;
  w->posted_dataspace = w->dataspace;
  // One comparison of the whole zone: a loop over its bytes would cost a
  // fuzz target most of its time under coverage instrumentation.
  static const std::vector<uint8_t> intact(kGuard, 0xAB);
  if (memcmp(w->pixels.data() + w->size, intact.data(), kGuard) == 0) return true;
  w->overruns++;
  return false;
}

}  // namespace

extern "C" JNIEXPORT int32_t ANativeWindow_lock(ANativeWindow* w, ANativeWindow_Buffer* out, ARect*) {
  if (!w->surface) {
    host_window_steering& s = w->steering;
    if (w->locked) return -22;
    if (s.fail_locks < 0) return -12;
    if (s.fail_locks > 0) {
      s.fail_locks--;
      return -12;
    }
    if (w->format && !listed(s.formats, w->format)) return -22;
    int32_t height = s.report_height ? s.report_height : w->height ? w->height : w->memory_height;
    int32_t format = s.report_format ? s.report_format : w->format ? w->format : WINDOW_FORMAT_RGBA_8888;
    hand_out(w, out, w->width ? w->width : w->memory_width, height, s.report_stride, format);
    return 0;
  }
  JNIEnv* env = env_of(w->vm);
  jobject s = w->surface;
  const SurfaceIds& id = w->ids;
  if (w->locked) return -22;
  int fail = env->GetIntField(s, id.fail_locks);
  if (fail < 0) return -12;
  if (fail > 0) {
    env->SetIntField(s, id.fail_locks, fail - 1);
    return -12;
  }
  if (w->format && !offered(env, s, id.formats, w->format)) return -22;
  int32_t width = w->width ? w->width : env->GetIntField(s, id.width);
  int32_t height = env->GetIntField(s, id.report_height);
  if (!height) height = w->height ? w->height : env->GetIntField(s, id.height);
  int32_t format = env->GetIntField(s, id.report_format);
  if (!format) format = w->format ? w->format : WINDOW_FORMAT_RGBA_8888;
  hand_out(w, out, width, height, env->GetIntField(s, id.report_stride), format);
  add(env, s, id.locks, 1);
  return 0;
}

extern "C" JNIEXPORT int32_t ANativeWindow_unlockAndPost(ANativeWindow* w) {
  if (!w->locked) return -22;
  const bool intact = post(w);
  if (!w->surface) return 0;
  JNIEnv* env = env_of(w->vm);
  jobject s = w->surface;
  if (!intact) add(env, s, w->ids.overruns, 1);
  jbyteArray bytes = nullptr;
  if (!env->GetBooleanField(s, w->ids.skip_bytes)) {
    bytes = env->NewByteArray(static_cast<jsize>(w->size));
    if (!bytes) return -12;
    env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(w->size), reinterpret_cast<const jbyte*>(w->pixels.data()));
  }
  const ANativeWindow_Buffer& b = w->buffer;
  env->CallVoidMethod(s, w->ids.on_post, b.width, b.height, b.stride, b.format, bytes);
  if (bytes) env->DeleteLocalRef(bytes);
  return reported(env) ? 0 : -22;
}

namespace {

int32_t record_rate(ANativeWindow* w, float fps, int8_t compatibility, int32_t strategy) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const int64_t ns = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  w->rates.push_back(host_frame_rate_call{fps, compatibility, strategy, ns});
  if (!w->surface) return 0;
  JNIEnv* env = env_of(w->vm);
  env->CallVoidMethod(w->surface, w->ids.on_frame_rate, fps, static_cast<jint>(compatibility), strategy,
                      static_cast<jlong>(ns));
  return reported(env) ? 0 : -22;
}

}  // namespace

extern "C" JNIEXPORT int32_t ANativeWindow_setFrameRate(ANativeWindow* w, float fps, int8_t compatibility) {
  return record_rate(w, fps, compatibility, -1);
}

extern "C" JNIEXPORT int32_t ANativeWindow_setFrameRateWithChangeStrategy(ANativeWindow* w, float fps,
                                                                          int8_t compatibility, int8_t strategy) {
  return record_rate(w, fps, compatibility, strategy);
}

int host_window_rate_calls(const ANativeWindow* w) { return static_cast<int>(w->rates.size()); }

host_frame_rate_call host_window_rate_call(const ANativeWindow* w, int i) {
  return w->rates.at(static_cast<size_t>(i));
}
