// RGBX buffers through the table: swscale's last pass into 8-bit RGB, its
// reader folded into the table's nodes, its writer a row of its own
// (tonemap_rgb.cpp).
#pragma once

#include <stdint.h>

#include "tonemap_kernel.h"
#include "tonemap_lut.h"

// The nodes the RGB rows interpolate: each of `lut`'s values as that
// pass's reader sees it (Y', Cb', Cr' of BT.601 in limited range) in 8.2
// fields, three to a 32-bit word as the YV12 nodes are packed.
// ZNT_TM_ENTRIES words.
void znt_tonemap_rgb_nodes(const znt_tonemap_lut* lut, uint32_t* nodes);

// The writer's coefficients for pictures with `matrix` (AVColorSpace).
void znt_tonemap_rgb_writer(int matrix, znt_tm_writer* w);
