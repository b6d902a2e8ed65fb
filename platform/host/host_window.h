// A native window of the host stand-in that no Surface backs, for programs
// that run presentation without a JVM (tests, benchmarks). Every lock hands
// out a fresh buffer of the geometry asked for (rows rounded up to 16
// pixels, any format taken), filled with 0xAB and followed by a guard zone;
// a post counts the buffer and, when the guard zone changed, an overrun.
#pragma once

#include <android/native_window.h>

// A window of `width` x `height` until a geometry is set; one reference,
// given up with ANativeWindow_release.
__attribute__((visibility("default"))) ANativeWindow* host_memory_window(int32_t width, int32_t height);
// Buffers posted, and posted with a changed guard zone, so far.
__attribute__((visibility("default"))) int host_window_posts(const ANativeWindow* window);
__attribute__((visibility("default"))) int host_window_overruns(const ANativeWindow* window);
