/*
 * Serves bytes held in memory through the read and seek callbacks of a znt_source, bending the
 * answers as a test's knobs ask. Both callbacks reach their test_source through the opaque
 * pointer, count and record the call before answering it, and share one position. A test_demuxer
 * fills such a source from a media file and creates its demuxer over it.
 */
#include "test_source.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "demux/demuxer.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace {

// Failure outranks emptiness, and both outrank end of data: with fail_from_call 3 and
// empty_before_call 5, calls 1 and 2 return 0 and later ones fail_result.
int answer(test_source* s, int call, uint8_t* buf, int size) {
  if (s->fail_from_call > 0 && call >= s->fail_from_call) return s->fail_result;
  if (call < s->empty_before_call) return 0;
  const int64_t left = static_cast<int64_t>(s->data.size()) - s->position;
  if (left <= 0) return AVERROR_EOF;
  int count = static_cast<int>(std::min<int64_t>(size, left));
  if (s->max_chunk > 0) count = std::min(count, s->max_chunk);
  if (call == s->short_call) count = std::min(count, 1);
  memcpy(buf, s->data.data() + s->position, static_cast<size_t>(count));
  s->position += count;
  // The position moves by the bytes copied, not by the count reported: 10 copied with over_report
  // 4 answers 14.
  return count + s->over_report;
}

int read_bytes(void* opaque, uint8_t* buf, int size) {
  test_source* s = static_cast<test_source*>(opaque);
  const int call = ++s->read_calls;
  s->read_sizes.push_back(size);
  const int r = answer(s, call, buf, size);
  // Runs after the answer is settled, so knobs changed here first affect the next read.
  if (s->on_read) s->on_read(call);
  return r;
}

int64_t seek_bytes(void* opaque, int64_t offset, int whence) {
  test_source* s = static_cast<test_source*>(opaque);
  const int call = ++s->seek_calls;
  s->seek_whences.push_back(whence);
  if (s->seek_fail_from_call > 0 && call >= s->seek_fail_from_call) return AVERROR(EIO);
  const int64_t size = static_cast<int64_t>(s->data.size());
  int64_t target;
  switch (whence) {
    case AVSEEK_SIZE:
      if (s->size_unknown) return AVERROR(EIO);
      return s->reported_size >= 0 ? s->reported_size : size;
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = s->position + offset;
      break;
    case SEEK_END:
      target = size + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  // A target past the end is accepted; the next read then finds nothing left and reports end of
  // file.
  if (target < 0) return AVERROR(EINVAL);
  s->position = target;
  return target;
}

}  // namespace

znt_source test_source::interface() { return znt_source{read_bytes, seek_bytes, this, nullptr}; }

std::vector<uint8_t> test_file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    fprintf(stderr, "cannot open %s\n", path.c_str());
    return bytes;
  }
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(f);
  return bytes;
}

std::string test_media(const char* name) { return std::string(ZNT_TEST_MEDIA) + "/" + name; }

test_demuxer::test_demuxer(const char* media) : source(test_file_bytes(test_media(media))) {
  const znt_source io = source.interface();
  d = znt_demuxer_create(&io);
}

// The body runs before members are destroyed, so the source outlives the demuxer that points to
// it.
test_demuxer::~test_demuxer() { znt_demuxer_free(d); }
