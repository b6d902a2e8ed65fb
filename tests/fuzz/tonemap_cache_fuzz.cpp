// The tone-mapping table file reader (znt_tonemap_file_parse): it must take
// a file only when it is whole and its own, whatever the bytes. The input's
// first byte chooses what the rest is:
//   even: a file's bytes as they are, read for a key made from them;
//   odd:  a sound file made for a key and a table drawn from the input, then
//         the input's edits applied (offset, value pairs, then a length to
//         cut or extend it to): the reader must return the table when no
//         byte changed and refuse it otherwise.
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static std::vector<uint16_t> rgb(3 * ZNT_TM_ENTRIES), got(3 * ZNT_TM_ENTRIES);
  Reader in{data + 1, size - 1};
  znt_tonemap_key key;
  memset(&key, 0, sizeof key);
  key.layout = 1;
  key.primaries = in.byte();
  key.transfer = in.byte();
  key.max_luminance = AVRational{static_cast<int>(in.u32() & 0xffff), 1};
  if (!(data[0] & 1)) {
    znt_tonemap_file_parse(in.p, in.left, &key, got.data());
    return 0;
  }
  uint32_t seed = in.u32();
  for (uint16_t& v : rgb) v = static_cast<uint16_t>(seed = seed * 1103515245u + 12345u);
  std::vector<uint8_t> file(znt_tonemap_file_size());
  znt_tonemap_file_make(&key, rgb.data(), file.data());
  std::vector<uint8_t> sound = file;
  int edits = in.byte() % 8;
  for (int i = 0; i < edits; i++) {
    size_t at = in.u32() % file.size();
    file[at] = in.byte();
  }
  if (in.byte() & 1) file.resize(in.u32() % (file.size() + 16), 0);
  int ret = znt_tonemap_file_parse(file.data(), file.size(), &key, got.data());
  if (file == sound) {
    if (ret != 0 || got != rgb) abort();  // a sound file refused, or read wrong
  } else if (ret == 0) {
    abort();  // a changed file trusted
  }
  return 0;
}
