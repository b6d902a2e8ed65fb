// The demuxer's source over the host's source object, whose class has
// `int read(ByteBuffer buffer, int n)` and `long seek(long offset, int whence)`.
// Every read goes through one transfer buffer of 131072 bytes shared with
// the host as a single direct ByteBuffer: the host fills its first n bytes
// and answers the count, -1 at the end.
#pragma once

#include <jni.h>
#include <stdint.h>

#include "demux/source.h"

#define ZNT_TRANSFER_SIZE 131072

struct znt_java_source {
  // The VM, of which every callback asks the environment of the thread it
  // runs on (the thread of the demuxer call in progress).
  JavaVM* vm;
  jobject object;  // global reference to the host's source
  jmethodID read_method;
  jmethodID seek_method;
  jobject transfer_ref;  // global reference to the direct ByteBuffer over transfer
  uint8_t* transfer;
};

// The adapter for `object`: null for a null object, a class without the two
// methods (NoSuchMethodError stays pending for the host), a VM that does not
// answer or a failed allocation.
znt_java_source* znt_java_source_create(JNIEnv* env, jobject object);
// Null is ignored.
void znt_java_source_free(JNIEnv* env, znt_java_source* s);
// The source interface over it; the demuxer it is given to frees the adapter
// (with the environment of the thread that frees the demuxer).
znt_source znt_java_source_interface(znt_java_source* s);

// The callbacks themselves, for tests: a Java exception is cleared and
// becomes AVERROR(EIO), -1 the end of input, any other negative answer (and
// a read count beyond what was asked) AVERROR(EIO), and so does a call from a
// thread the VM does not know.
int znt_java_source_read(void* opaque, uint8_t* buf, int size);
int64_t znt_java_source_seek(void* opaque, int64_t offset, int whence);
