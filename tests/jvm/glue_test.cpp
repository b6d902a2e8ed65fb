// What the native methods share: handles and the direct-buffer check.
#include "jni/glue.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "jvm.h"

namespace {

TEST(Handles, RoundTripKeepsTheAddress) {
  int record = 0;
  EXPECT_EQ(znt_from_handle<int>(znt_to_handle(&record)), &record);
  EXPECT_EQ(znt_to_handle(nullptr), 0);
  if (sizeof(void*) == 4) {
    // A 32-bit address with the top bit set crosses as a negative handle.
    void* high = reinterpret_cast<void*>(static_cast<uintptr_t>(0x80001000u));
    // As a signed 32-bit number 0x80001000 is -2147479552, so only 0 can mean "no handle"; a test
    // on the sign would turn away a good address. The pointer is only compared, not dereferenced.
    EXPECT_LT(znt_to_handle(high), 0);
    EXPECT_EQ(znt_from_handle<void>(znt_to_handle(high)), high);
  }
}

TEST(DirectBuffer, AddressOnlyWhenTheRealCapacityHoldsTheSize) {
  JNIEnv* env = test_jvm_env();
  // Static, because the direct buffer wraps this memory without copying or owning it.
  static uint8_t memory[64];
  jobject direct = env->NewDirectByteBuffer(memory, sizeof memory);
  jclass byte_buffer = env->FindClass("java/nio/ByteBuffer");
  // ByteBuffer.allocate backs its buffer with a Java array, so there is no direct address to give
  // and even size 0 is refused.
  jobject heap = env->CallStaticObjectMethod(
      byte_buffer, env->GetStaticMethodID(byte_buffer, "allocate", "(I)Ljava/nio/ByteBuffer;"), 64);
  ASSERT_FALSE(env->ExceptionCheck());
  struct Case {
    const char* what;
    jobject buffer;
    int64_t size;
    bool expected;
  } cases[] = {
      {"direct, nothing asked", direct, 0, true},
      {"direct, all of it", direct, 64, true},
      {"direct, one more", direct, 65, false},
      {"direct, negative size", direct, -1, true},
      {"not direct", heap, 0, false},
      {"null", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No buffer can have this capacity, so it shows that a refusal leaves the caller's variable
    // alone, while an accepted size of 0 still reports the full 64.
    int64_t capacity = -7;
    uint8_t* address = znt_direct_buffer(env, c.buffer, c.size, &capacity);
    EXPECT_EQ(address, c.expected ? memory : nullptr);
    EXPECT_EQ(capacity, c.expected ? 64 : -7);
    EXPECT_EQ(znt_direct_buffer(env, c.buffer, c.size), c.expected ? memory : nullptr);
  }
  for (jobject o : {direct, heap, static_cast<jobject>(byte_buffer)}) env->DeleteLocalRef(o);
}

}  // namespace
