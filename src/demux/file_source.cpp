// Large-file offsets in a 32-bit process too.
#define _FILE_OFFSET_BITS 64

#include "file_source.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// Serves a file on disk through the two callbacks of znt_source, which share one heap record of
// descriptor, position and size. Reads are positional, so the descriptor's own offset is never
// moved and seek_file only changes the position kept in the record. The size is taken once at
// open; it answers AVSEEK_SIZE and is the base for SEEK_END.
int read_file(void* opaque, uint8_t* buf, int size) {
  znt_file_source* f = static_cast<znt_file_source*>(opaque);
  ssize_t n;
  do {
    n = pread(f->fd, buf, static_cast<size_t>(size), static_cast<off_t>(f->position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  f->position += n;
  return static_cast<int>(n);
}

int64_t seek_file(void* opaque, int64_t offset, int whence) {
  znt_file_source* f = static_cast<znt_file_source*>(opaque);
  int64_t target;
  switch (whence) {
    case AVSEEK_SIZE:
      return f->size;
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = f->position + offset;
      break;
    case SEEK_END:
      target = f->size + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (target < 0) return AVERROR(EINVAL);
  // A target past the end is accepted: the next pread there gives 0 bytes, which read_file turns
  // into AVERROR_EOF.
  f->position = target;
  return target;
}

}  // namespace

znt_file_source* znt_file_source_open(const char* path) {
  znt_file_source* f = static_cast<znt_file_source*>(av_mallocz(sizeof(znt_file_source)));
  if (!f) return nullptr;
  struct stat st;
  f->fd = open(path, O_RDONLY | O_CLOEXEC);
  // A failed open leaves fd negative, so the free at the label skips close; after a failed fstat
  // it closes the descriptor.
  if (f->fd < 0 || fstat(f->fd, &st) != 0) goto fail;
  f->size = st.st_size;
  return f;
fail:
  znt_file_source_free(f);
  return nullptr;
}

void znt_file_source_free(znt_file_source* f) {
  if (!f) return;
  if (f->fd >= 0) close(f->fd);
  av_free(f);
}

znt_source znt_file_source_interface(znt_file_source* f) { return znt_source{read_file, seek_file, f, nullptr}; }
