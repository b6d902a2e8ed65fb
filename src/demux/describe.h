// The JSON description of an open container: format facts, every stream the
// demuxer has a slot for, and the chapters.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/bprint.h>
#include <libavutil/mastering_display_metadata.h>
}

// Appends the document for the first `stream_count` streams of `fmt` to `out`
// (initialised by the caller). `io` is the input whose seekability is
// reported. Returns 0, or AVERROR(ENOMEM) when `out` could not hold it all.
int znt_describe(const AVFormatContext* fmt, const AVIOContext* io, int32_t stream_count, AVBPrint* out);

// The pieces of the document that are pure computations, for tests.

// Appends `s` as a JSON string in the document's one escaped form; null is "".
void znt_describe_string(AVBPrint* out, const char* s);
// Clockwise rotation, a multiple of 90 below 360, of FFmpeg's counter-clockwise
// display matrix angle `ccw_degrees`; 0 for NaN.
int znt_describe_rotation(double ccw_degrees);
// Appends the hex digits (no quotes) of the static HDR metadata; `light` may
// be null. Whether the metadata is complete enough is the caller's check.
void znt_describe_hdr_static(AVBPrint* out, const AVMasteringDisplayMetadata* mastering,
                             const AVContentLightMetadata* light);
