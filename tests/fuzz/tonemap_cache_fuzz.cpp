// The tone-mapping table file reader (znt_tonemap_file_parse): it must take
// a file only when it is whole and its own, whatever the bytes. The input's
// first byte chooses what the rest is:
//   even: a file's bytes as they are, read for a key made from them;
//   odd:  a sound file made for a key and a table drawn from the input, then
//         the input's edits applied (offset, value pairs, then a length to
//         cut or extend it to): the reader must return the table when no
//         byte changed and refuse it otherwise.
// A table file is 1.6 MB: the buffers are made once, and a table is the
// process's fixed one with a few values drawn from the input's seed, so an
// input costs the writer, the reader and their CRCs, not filling megabytes
// (at 42 inputs a second under the sanitizers, it had been mostly that).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "video/tonemap_lut.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t left;
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | byte();
    return v;
  }
  uint8_t byte() {
    if (!left) return 0;
    left--;
    return *p++;
  }
};

const size_t kValues = 3 * ZNT_TM_ENTRIES;
std::vector<uint16_t> base(kValues);
// Heap blocks of exactly their size, so that the sanitizer sees a read past
// a file's end.
uint16_t* rgb;
uint16_t* got;
uint8_t* sound;
uint8_t* file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  uint32_t s = 1;
  for (uint16_t& v : base) v = static_cast<uint16_t>((s = s * 1103515245u + 12345u) >> 16);
  const size_t size = znt_tonemap_file_size();
  rgb = static_cast<uint16_t*>(malloc(kValues * sizeof *rgb));
  got = static_cast<uint16_t*>(malloc(kValues * sizeof *got));
  sound = static_cast<uint8_t*>(malloc(size));
  file = static_cast<uint8_t*>(malloc(size));
  if (!rgb || !got || !sound || !file) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Reader in{data + 1, size - 1};
  znt_tonemap_key key;
  memset(&key, 0, sizeof key);
  key.layout = 1;
  key.primaries = in.byte();
  key.transfer = in.byte();
  key.max_luminance = AVRational{static_cast<int>(in.u32() & 0xffff), 1};
  if (!(data[0] & 1)) {
    // Exactly the input's bytes: a file shorter or longer than a table's is
    // refused before any is read, the rest read for what they are.
    std::vector<uint8_t> bytes(in.p, in.p + in.left);
    znt_tonemap_file_parse(bytes.data(), bytes.size(), &key, got);
    return 0;
  }
  uint32_t seed = in.u32();
  memcpy(rgb, base.data(), kValues * sizeof *rgb);
  for (int i = 0; i < 4; i++) {
    seed = seed * 1103515245u + 12345u;
    rgb[seed % kValues] = static_cast<uint16_t>(seed >> 8);
  }
  const size_t n = znt_tonemap_file_size();
  znt_tonemap_file_make(&key, rgb, sound);
  memcpy(file, sound, n);
  int edits = in.byte() % 8;
  for (int i = 0; i < edits; i++) {
    size_t at = in.u32() % n;
    file[at] = in.byte();
  }
  bool changed = memcmp(file, sound, n) != 0;
  int ret;
  if (in.byte() & 1) {
    // Cut short or extended with zero bytes, into a block of that size.
    size_t length = in.u32() % (n + 16);
    std::vector<uint8_t> cut(length, 0);
    if (length) memcpy(cut.data(), file, length < n ? length : n);
    changed |= length != n;
    ret = znt_tonemap_file_parse(cut.data(), cut.size(), &key, got);
  } else {
    ret = znt_tonemap_file_parse(file, n, &key, got);
  }
  if (!changed) {
    if (ret != 0 || memcmp(got, rgb, kValues * sizeof *rgb) != 0) abort();  // a sound file refused, or read wrong
  } else if (ret == 0) {
    abort();  // a changed file trusted
  }
  return 0;
}
