// What every fuzz target shares, with or without a JVM: a little reader
// over the fuzz input, and forgetting the engine's log between inputs.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Forgets what the engine logged, so a long run does not grow the stand-in
// log without bound.
void fuzz_forget_log();

// The engine's own memory of one input, between these two calls: the heap
// it holds at once, above what was held when the input began. Under
// AddressSanitizer, whose hooks see every allocation, an input that holds
// more than 1 GB (a TV box's memory) aborts, a finding with the input
// saved; what the sanitizer keeps beside it (freed blocks in quarantine,
// shadow) is not counted. Elsewhere both do nothing.
void fuzz_heap_begin();
void fuzz_heap_end();

// Takes little-endian values off the front of the input; past its end every
// value is 0.
struct fuzz_input {
  const uint8_t* data;
  size_t size;

  uint8_t u8() {
    if (!size) return 0;
    size--;
    return *data++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return static_cast<uint32_t>(u16() | static_cast<uint32_t>(u16()) << 16); }
  // A seek target: signed 16 bits in units of 10 ms, in microseconds; the
  // extremes stand for the host's most extreme times.
  int64_t seek_time() {
    const int16_t v = static_cast<int16_t>(u16());
    return v == INT16_MAX ? INT64_MAX : v == INT16_MIN ? INT64_MIN : v * int64_t{10000};
  }
  // Up to n bytes as one piece (fewer at the end of the input).
  const uint8_t* take(size_t n, size_t* got) {
    *got = n < size ? n : size;
    const uint8_t* p = data;
    data += *got;
    size -= *got;
    return p;
  }
};

// The largest read a steered source returns for the input's byte `v`: the
// sizes that matter below 128 (none, one byte, a TS packet, ...), else v x 37.
inline int fuzz_max_chunk(uint8_t v) {
  static const int kChunks[] = {0, 1, 2, 7, 100, 188, 1000, 4096, 65536};
  return v < 128 ? kChunks[v % 9] : v * 37;
}
