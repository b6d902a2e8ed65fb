// The blend (blend.cpp): coverage bytes of one colour over RGBA pixels, and
// libass's images drawn into a bitmap with it.
#pragma once

#include <stdint.h>

extern "C" {
#include <ass/ass.h>
}

// Blends `n` coverage bytes of one colour (0xRRGGBB, `opacity` 0..255) over
// `n` RGBA pixels. The plain rule and its vectorised twins give the same
// bytes: 8 lanes of portable vectors, 16 lanes of AVX2 (x86 CPUs that have
// it), NEON (ARM). znt_blend_span runs the one znt_blend_span_pick chose
// for this CPU when the library was loaded.
typedef void (*znt_blend_span_fn)(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
void znt_blend_span_c(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
void znt_blend_span_8(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
#if defined(__x86_64__) || defined(__i386__)
void znt_blend_span_avx2(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
#endif
#if defined(__ARM_NEON)
void znt_blend_span_neon(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
#endif
znt_blend_span_fn znt_blend_span_pick();
void znt_blend_span(uint8_t* dst, const uint8_t* coverage, int n, uint32_t rgb, uint32_t opacity);
// Blends one libass image into `pixels` (width x height, rows `stride` bytes
// apart), clipped, and adds its visible rectangle to `box`.
void znt_blend_image(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const ASS_Image* image,
                     int32_t box[4]);
// Clears the whole bitmap and blends every image of the list in order, with
// the bytes of a memset followed by znt_blend_image of each; adds the union
// of their visible rectangles to `box`.
void znt_draw_images(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const ASS_Image* images,
                     int32_t box[4]);
