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
  // Environment of the thread running the demuxer call now in progress; set
  // by every native method that can reach the source (open, read, seek,
  // close) and valid only during that call.
  JNIEnv* env;
  jobject object;  // global reference to the host's source
  jmethodID read_method;
  jmethodID seek_method;
  jobject transfer_ref;  // global reference to the direct ByteBuffer over transfer
  uint8_t* transfer;
};

// The adapter for `object`: null for a null object, a class without the two
// methods (NoSuchMethodError stays pending for the host) or a failed
// allocation.
znt_java_source* znt_java_source_create(JNIEnv* env, jobject object);
// Null is ignored.
void znt_java_source_free(JNIEnv* env, znt_java_source* s);
// The source interface over it.
znt_source znt_java_source_interface(znt_java_source* s);

// The callbacks themselves, for tests: a Java exception is cleared and
// becomes AVERROR(EIO), -1 the end of input, any other negative answer (and
// a read count beyond what was asked) AVERROR(EIO).
int znt_java_source_read(void* opaque, uint8_t* buf, int size);
int64_t znt_java_source_seek(void* opaque, int64_t offset, int whence);
