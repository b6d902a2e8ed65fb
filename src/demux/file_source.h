// A source over a file on disk, for the programs that run the core without
// a host: benchmarks and tools. One positional read per request, straight
// into FFmpeg's buffer.
#pragma once

#include <stdint.h>

#include "source.h"

struct znt_file_source {
  int fd;
  int64_t position;
  int64_t size;
};

// Opens `path` for reading: null when it cannot be opened or its size read.
znt_file_source* znt_file_source_open(const char* path);
// Closes the file and frees the record; null is ignored.
void znt_file_source_free(znt_file_source* f);
// The source interface over it.
znt_source znt_file_source_interface(znt_file_source* f);
