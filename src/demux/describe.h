// The JSON description of an open container: format facts, every stream the
// demuxer has a slot for, and the chapters.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/bprint.h>
}

// Appends the document for the first `stream_count` streams of `fmt` to `out`
// (initialised by the caller). `io` is the input whose seekability is
// reported. Returns 0, or AVERROR(ENOMEM) when `out` could not hold it all.
int znt_describe(const AVFormatContext* fmt, const AVIOContext* io, int32_t stream_count, AVBPrint* out);
