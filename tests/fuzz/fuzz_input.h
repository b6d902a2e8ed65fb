// What every fuzz target shares, with or without a JVM: a little reader
// over the fuzz input, and forgetting the engine's log between inputs.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Forgets what the engine logged, so a long run does not grow the stand-in
// log without bound.
void fuzz_forget_log();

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
  // Up to n bytes as one piece (fewer at the end of the input).
  const uint8_t* take(size_t n, size_t* got) {
    *got = n < size ? n : size;
    const uint8_t* p = data;
    data += *got;
    size -= *got;
    return p;
  }
};
