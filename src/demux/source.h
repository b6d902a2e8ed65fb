// The byte source a demuxer reads its container from: two callbacks and
// their opaque pointer, as FFmpeg's own I/O context takes them, and who
// frees that state. The host's
// source object is one (src/jni/java_source.h); a file on disk or bytes in
// memory are others (file_source.h), for tests, benchmarks and fuzzing.
#pragma once

#include <stdint.h>

struct znt_source {
  // Copies up to `size` bytes (at least 1) from the current position to
  // `buf`. Returns the count copied (at most `size`; 0 for none yet, and
  // ZNT_EMPTY_READS (demuxer.h) of those in a row end the input), AVERROR_EOF
  // at the end of the input, or another negative AVERROR code on failure.
  // Called on the thread of the demuxer call in progress (open, read, seek),
  // never after the demuxer was aborted.
  int (*read)(void* opaque, uint8_t* buf, int size);
  // Moves to `offset` by `whence` (SEEK_SET, SEEK_CUR, SEEK_END) and returns
  // the new position, or answers the input's size for AVSEEK_SIZE. A
  // negative AVERROR code on failure or an unknown size. AVSEEK_FORCE is
  // never set.
  int64_t (*seek)(void* opaque, int64_t offset, int whence);
  // The source's own state.
  void* opaque;
  // Null: the state stays the caller's, who frees it after the demuxer.
  // Otherwise the demuxer owns it and calls this once, as the last thing
  // znt_demuxer_free does; a create that fails leaves it the caller's.
  void (*release)(void* opaque);
};
