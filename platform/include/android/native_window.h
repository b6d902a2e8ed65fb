// Declarations of the Android native window interface that the video
// presentation calls. The layout of ANativeWindow_Buffer is the platform's
// ABI: width, height, stride in pixels, format, then the start of the pixels.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  WINDOW_FORMAT_RGBA_8888 = 1,
  WINDOW_FORMAT_RGBX_8888 = 2,
  WINDOW_FORMAT_RGB_565 = 4,
  // 10 bits each of red, green and blue and 2 of alpha in one little-endian
  // 32-bit word a pixel, red in the low bits.
  WINDOW_FORMAT_RGBA_1010102 = 0x2b,
};

// How the compositor reads a window's buffers (standard, transfer and range
// packed in one value); 0 is the window's own default.
enum {
  WINDOW_DATASPACE_DEFAULT = 0,
  WINDOW_DATASPACE_BT2020_PQ = 163971072,   // BT.2020 primaries, SMPTE ST 2084, full range
  WINDOW_DATASPACE_BT2020_HLG = 168165376,  // BT.2020 primaries, ARIB STD-B67, full range
};

struct ANativeWindow;
typedef struct ANativeWindow ANativeWindow;

typedef struct ARect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} ARect;

typedef struct ANativeWindow_Buffer {
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t format;
  void* bits;
  uint32_t reserved[6];
} ANativeWindow_Buffer;

void ANativeWindow_acquire(ANativeWindow* window);
void ANativeWindow_release(ANativeWindow* window);
int32_t ANativeWindow_setBuffersGeometry(ANativeWindow* window, int32_t width, int32_t height, int32_t format);
int32_t ANativeWindow_lock(ANativeWindow* window, ANativeWindow_Buffer* out_buffer, ARect* in_out_dirty_bounds);
int32_t ANativeWindow_unlockAndPost(ANativeWindow* window);

// Tags the window's buffers posted from now on with a dataspace; 0 on
// success, a negative error when the window refuses it. Only platforms from
// Android 9 on have it, so the engine never links it: it looks the name up
// at run time and calls it through this type.
#define ANATIVEWINDOW_SET_BUFFERS_DATASPACE "ANativeWindow_setBuffersDataSpace"
typedef int32_t (*ANativeWindow_setBuffersDataSpace_fn)(ANativeWindow* window, int32_t dataspace);

#ifdef __cplusplus
}
#endif
