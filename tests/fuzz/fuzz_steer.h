// Steering a libFuzzer run onto one path of a target: ZNT_FUZZ_PATH names
// the path (scripts/fuzz.sh --path NAME sets it), and every input the run
// makes is pinned to it right after libFuzzer's own mutation, so that each
// execution of the run takes that path. The pins are bytes of the input
// itself: an input the run saves replays the same in every build, with or
// without the variable. Without it, mutation is libFuzzer's alone.
//
// A target lists its paths as {name, pin}; a pin rewrites the bytes that
// choose the path, growing the input to the length it needs when the room
// allows, and returns the new size.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct fuzz_path {
  const char* name;
  size_t (*pin)(uint8_t* data, size_t size, size_t max);
};

// Grows the input with zero bytes to `need`, as far as `max` allows.
inline size_t fuzz_grow(uint8_t* data, size_t size, size_t max, size_t need) {
  if (need > max) need = max;
  if (size < need) memset(data + size, 0, need - size);
  return size < need ? need : size;
}

// The path ZNT_FUZZ_PATH names among `paths`, or null when it names none.
// An unknown name ends the run with the names the target knows.
template <size_t N>
const fuzz_path* fuzz_steered_path(const fuzz_path (&paths)[N]) {
  static const fuzz_path* chosen = nullptr;
  static bool read = false;
  if (read) return chosen;
  read = true;
  const char* name = getenv("ZNT_FUZZ_PATH");
  if (!name || !*name) return nullptr;
  for (const fuzz_path& p : paths)
    if (strcmp(p.name, name) == 0) return chosen = &p;
  fprintf(stderr, "fuzz: no path %s; this target's paths:", name);
  for (const fuzz_path& p : paths) fprintf(stderr, " %s", p.name);
  fprintf(stderr, "\n");
  exit(2);
}

#ifdef ZNT_LIBFUZZER
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max);

// The body of a target's LLVMFuzzerCustomMutator: libFuzzer's mutation,
// then the steered path's pins.
inline size_t fuzz_steered_mutate(const fuzz_path* path, uint8_t* data, size_t size, size_t max) {
  size = LLVMFuzzerMutate(data, size, max);
  return path ? path->pin(data, size, max) : size;
}
#endif
