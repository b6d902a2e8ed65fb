#include "buffers.h"

#include <sys/mman.h>

void* znt_map_buffer(int32_t size) {
  // A negative size would reach mmap as a length above 2 GiB and the
  // direct buffer as a negative capacity: refuse it before mapping anything.
  if (size < 1) return nullptr;
  void* p = mmap(nullptr, static_cast<uint32_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

int znt_unmap_buffer(void* address, int64_t capacity) { return munmap(address, static_cast<uint32_t>(capacity)); }
