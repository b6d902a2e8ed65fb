// A native window of the host stand-in that no Surface backs, for programs
// that run presentation without a JVM (tests, benchmarks, fuzz targets).
// Every lock hands out a fresh buffer of the geometry asked for (rows rounded
// up to 16 pixels, any format taken) unless steered otherwise, filled with
// 0xAB and followed by a guard zone; a post counts the buffer and, when the
// guard zone changed, an overrun. The dataspace call is there too (as on
// Android 9 and later) and takes every value unless steered otherwise; a
// steered refusal still takes the window's own dataspace back.
#pragma once

#include <android/native_window.h>

// A window of `width` x `height` until a geometry is set; one reference,
// given up with ANativeWindow_release.
__attribute__((visibility("default"))) ANativeWindow* host_memory_window(int32_t width, int32_t height);
// How a memory window answers its later locks, as the Surface stand-in's
// fields steer a Surface's window. Zero-filled: as unsteered.
struct host_window_steering {
  int32_t formats[4];           // the formats a lock takes once set; all when none is listed
  int32_t fail_locks;           // that many locks fail (-12) before one succeeds; negative: every one
  int32_t report_format;        // the buffers' format whatever was set (0: the one set)
  int32_t report_stride;        // their stride in pixels (0: the width rounded up to 16)
  int32_t report_height;        // their height (0: the one set)
  int32_t geometry_formats[4];  // the formats a geometry takes; all when none is listed
  int32_t refuse_dataspace;     // nonzero: every dataspace but the window's own (0) is refused (-22)
};
__attribute__((visibility("default"))) void host_window_steer(ANativeWindow* window,
                                                              const host_window_steering* steering);
// Buffers posted, and posted with a changed guard zone, so far.
__attribute__((visibility("default"))) int host_window_posts(const ANativeWindow* window);
__attribute__((visibility("default"))) int host_window_overruns(const ANativeWindow* window);
// The dataspace the last posted buffer went out with (0: the window's own),
// the one its next buffer goes out with, and the dataspace calls so far,
// refused ones too.
__attribute__((visibility("default"))) int32_t host_window_posted_dataspace(const ANativeWindow* window);
__attribute__((visibility("default"))) int32_t host_window_dataspace(const ANativeWindow* window);
__attribute__((visibility("default"))) int host_window_dataspace_calls(const ANativeWindow* window);
// The last posted buffer's geometry and its bytes (null before the first
// post); they stay until the next lock.
__attribute__((visibility("default"))) const uint8_t* host_window_posted(const ANativeWindow* window,
                                                                         ANativeWindow_Buffer* geometry);

// The frame-rate calls of Android 11 and 12, under their platform names: a
// rate for the window's pictures (0: no preference), how the pictures relate
// to it, and in the later form whether the screen may blank to switch. The
// stand-in takes every call (0) and records it with the time it came.
extern "C" __attribute__((visibility("default"))) int32_t ANativeWindow_setFrameRate(ANativeWindow* window, float fps,
                                                                                     int8_t compatibility);
extern "C" __attribute__((visibility("default"))) int32_t ANativeWindow_setFrameRateWithChangeStrategy(
    ANativeWindow* window, float fps, int8_t compatibility, int8_t strategy);
// One recorded call: strategy -1 for the earlier form; the time from
// CLOCK_MONOTONIC in nanoseconds. A Surface's window reports each call to the
// Surface (Surface.onFrameRate) as well.
struct host_frame_rate_call {
  float fps;
  int32_t compatibility;
  int32_t strategy;
  int64_t time_ns;
};
// Calls recorded on the window so far, and the i-th of them.
__attribute__((visibility("default"))) int host_window_rate_calls(const ANativeWindow* window);
__attribute__((visibility("default"))) host_frame_rate_call host_window_rate_call(const ANativeWindow* window, int i);
