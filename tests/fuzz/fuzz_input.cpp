#include "fuzz_input.h"

#include "host_log.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZNT_FUZZ_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZNT_FUZZ_HEAP 1
#endif

#ifdef ZNT_FUZZ_HEAP
#include <stdio.h>
#include <stdlib.h>

#include <atomic>

// AddressSanitizer's own (GCC installs no header for them).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

void fuzz_forget_log() { host_log_take(); }

#ifdef ZNT_FUZZ_HEAP
namespace {

constexpr int64_t kHeapLimit = int64_t{1} << 30;

// Bytes allocated and not yet freed, on any thread, and their peak since
// the input began.
std::atomic<int64_t> held{0};
std::atomic<int64_t> peak{0};
int64_t held_at_start;

void on_malloc(const volatile void*, size_t size) {
  const int64_t now =
      held.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) + static_cast<int64_t>(size);
  int64_t top = peak.load(std::memory_order_relaxed);
  while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
  }
}

// Called before the block is freed, while its size can still be asked.
void on_free(const volatile void* p) {
  if (p) held.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

}  // namespace

void fuzz_heap_begin() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  if (!installed) return;
  held_at_start = held.load();
  peak.store(held_at_start);
}

void fuzz_heap_end() {
  const int64_t taken = peak.load() - held_at_start;
  if (taken <= kHeapLimit) return;
  fprintf(stderr, "fuzz: the input held %lld MB of heap at once\n", static_cast<long long>(taken >> 20));
  abort();
}
#else
void fuzz_heap_begin() {}
void fuzz_heap_end() {}
#endif
