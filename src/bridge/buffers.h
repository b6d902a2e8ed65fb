// Page-aligned, zero-filled memory outside both the Java heap and malloc,
// handed to the host as direct byte buffers. No record is kept: the buffer
// itself carries the address and the length.
#pragma once

#include <stdint.h>

// Maps size bytes of fresh anonymous memory; null for a size below 1 or when
// the mapping fails.
void* znt_map_buffer(int32_t size);
// Unmaps what znt_map_buffer returned; munmap's result (0 or -1).
int znt_unmap_buffer(void* address, int64_t capacity);
