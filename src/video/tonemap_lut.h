// swscale's tone and gamut mapping of one colour description, taken once as
// a table: its own 3D table's lattice (65 points a side over 16-bit RGB)
// converted through swscale's frame API, kept in memory for every decoder
// of the process and, when the host names a folder, on disk.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "tonemap_kernel.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

// Lattice points a side: swscale's own input table's (64 steps of 1024 over
// 16-bit RGB, plus one).
#define ZNT_TM_NODES 65
#define ZNT_TM_ENTRIES (ZNT_TM_NODES * ZNT_TM_NODES * ZNT_TM_NODES)

// Everything of a picture that changes swscale's mapping: primaries,
// transfer, mastering display, content light level, the HDR10+ scene
// brightness swscale reads, and the swscale it came from. Zero-filled and
// made of fixed-width fields only, so two keys compare and are stored as
// bytes. The matrix, range, bit depth and chroma siting are not in it:
// they act before and after the table, in the engine's own code.
struct znt_tonemap_key {
  uint32_t layout;    // ZNT_TM_LAYOUT: what the bytes of a key and a table mean
  uint32_t swscale;   // swscale_version()
  uint32_t arch;      // the processor family the table was made on
  int32_t primaries;  // AVColorPrimaries
  int32_t transfer;   // AVColorTransferCharacteristic
  int32_t matrix;     // AVColorSpace: the HDR10+ brightness is weighed with its luma coefficients
  int32_t has_luminance;
  AVRational min_luminance, max_luminance;
  int32_t has_primaries;
  AVRational display_primaries[3][2];
  AVRational white_point[2];
  uint32_t max_cll, max_fall;
  // HDR10+: the scene's peak and average as swscale derives them (before
  // its scaling by 10000 cd/m²), or dynamic 0 for static metadata.
  int32_t dynamic;
  AVRational frame_peak, frame_avg;
};

// The key of `f`'s colour description.
void znt_tonemap_key_of(const AVFrame* f, znt_tonemap_key* key);

// One colour description's table, refcounted as an AVBufferRef so that a
// decoder keeps using it while the shared cache lets it go. `rgb` holds
// swscale's BT.709 RGB for each lattice point (16 bits, [b][g][r][3]), as
// the cache file stores it; `yuv_nodes` the interpolation nodes for YV12
// buffers: Y', Cb', Cr' of limited-range BT.709 as 10-bit fixed point (8
// integer bits, 2 fractional), laid out in pairs for the rows
// (ZNT_TM_WIDE values a point, tonemap_kernel.h).
struct znt_tonemap_lut {
  znt_tonemap_key key;
  uint16_t rgb[ZNT_TM_ENTRIES * 3];
  alignas(16) uint16_t yuv_nodes[ZNT_TM_ENTRIES * ZNT_TM_WIDE + ZNT_TM_PAD];
};

// The table for `f`'s description: from the process's cache, else from the
// cache folder, else made by swscale (seconds) and stored in both. Returns
// a new reference, or null for HDR10+ pictures (their tone curve changes by
// the scene, and swscale's per-scene curve between its two tables is not
// one table's interpolation), when swscale cannot convert the description
// or memory runs out.
AVBufferRef* znt_tonemap_lut_get(const AVFrame* f, const znt_tonemap_key* key);

// Names the folder where tables are kept across runs, or none (null or
// empty): 0, or -1 when the folder is not a writable directory (the cache
// stays as it was). Any thread.
int znt_tonemap_cache_folder(const char* folder);

// Drops every table the process holds (references held elsewhere stay
// valid). For tests and benchmarks that need the cold case again.
void znt_tonemap_cache_clear();

// A table file's bytes: 0 when they hold the table of `key` (written to
// `rgb`, ZNT_TM_ENTRIES * 3 values), -1 when they are torn, foreign, of
// another key or otherwise not to be trusted.
int znt_tonemap_file_parse(const uint8_t* data, size_t size, const znt_tonemap_key* key, uint16_t* rgb);
// The bytes of the file for `key` and `rgb`, as the writer stores them: a
// buffer of znt_tonemap_file_size() bytes.
size_t znt_tonemap_file_size();
void znt_tonemap_file_make(const znt_tonemap_key* key, const uint16_t* rgb, uint8_t* out);

// Fills the packed nodes of `lut` from its `rgb` values.
void znt_tonemap_lut_pack(znt_tonemap_lut* lut);

// For the fuzz targets and tests, which link the core itself (it is not
// exported from the library): tables the process holds in neither its cache
// nor the folder are filled by `make` in place of swscale, whose setup of
// one description costs seconds and depends on nothing but the description.
// `make` fills ZNT_TM_ENTRIES * 3 values of `rgb` for `f` and returns 0, or
// -1 as swscale's refusal. Null puts swscale back. Set before any decoder
// draws; the tables made so far stay in the cache (znt_tonemap_cache_clear).
typedef int (*znt_tonemap_lut_maker)(const AVFrame* f, const znt_tonemap_key* key, uint16_t* rgb);
void znt_tonemap_lut_maker_set(znt_tonemap_lut_maker make);
