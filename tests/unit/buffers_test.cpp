/*
 * Maps buffers of several sizes and checks their alignment, zeroed contents and unmapping, then
 * that non-positive sizes give null.
 */
#include "bridge/buffers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

namespace {

TEST(NativeBuffers, PageAlignedAndZeroFilled) {
  for (int32_t size : {1, 4096, 4097, 1 << 20}) {
    SCOPED_TRACE(size);
    auto* p = static_cast<uint8_t*>(znt_map_buffer(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
    for (int32_t i = 0; i < size; i++) ASSERT_EQ(p[i], 0) << i;
    // Writing follows the zero scan, which it would otherwise break; at size 4097 it touches index
    // 4096.
    p[size - 1] = 1;
    EXPECT_EQ(znt_unmap_buffer(p, size), 0);
  }
}

TEST(NativeBuffers, RefusesSizesBelowOne) {
  for (int32_t size : {0, -1, INT32_MIN}) EXPECT_EQ(znt_map_buffer(size), nullptr) << size;
}

}  // namespace
