// cz.zentrik.tv.direct.Demuxer
#include <string.h>

#include <type_traits>

#include "cz_zentrik_tv_direct_Demuxer.h"

extern "C" {
#include <libavutil/bprint.h>
#include <libavutil/error.h>
}

#include "demux/demuxer.h"
#include "formats/trims.h"
#include "glue.h"
#include "java_source.h"

namespace {

// A demuxer that is usable for the packet and description methods: created
// and successfully opened.
znt_demuxer* open_demuxer(jlong handle) {
  znt_demuxer* d = znt_from_handle<znt_demuxer>(handle);
  // Callers get the same null for no demuxer and for one not yet opened, and return quietly. nRead
  // and nSeek test the two cases apart, so that an unopened demuxer can still have the failure
  // recorded on it.
  return d && znt_demuxer_is_open(d) ? d : nullptr;
}

// Null when the VM cannot allocate the array. An OutOfMemoryError is then pending, so a caller
// should return without further JNI work.
jbyteArray to_byte_array(JNIEnv* env, const void* data, int size) {
  jbyteArray a = env->NewByteArray(size);
  if (a) env->SetByteArrayRegion(a, 0, size, static_cast<const jbyte*>(data));
  return a;
}

}  // namespace

ZNT_EXPORT jlong JNICALL Java_cz_zentrik_tv_direct_Demuxer_nCreate(JNIEnv* env, jclass, jobject source) {
  znt_java_source* s = znt_java_source_create(env, source);
  if (!s) return 0;
  const znt_source io = znt_java_source_interface(s);
  znt_demuxer* d = znt_demuxer_create(&io);
  // A failed create leaves the adapter with this function, which must free it; after a successful
  // one it belongs to the demuxer and must not be freed here.
  if (!d) znt_java_source_free(env, s);
  return znt_to_handle(d);
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_Demuxer_nOpen(JNIEnv* env, jclass, jlong handle, jstring name) {
  znt_demuxer* d = znt_from_handle<znt_demuxer>(handle);
  if (!d) return AVERROR(EINVAL);
  // The name is only the URL FFmpeg's probing sees; no name is an empty one.
  znt_utf chars(env, name);
  // A name whose characters could not be obtained is an error, not the same as no name.
  if (name && !chars.chars) return AVERROR(ENOMEM);
  return znt_demuxer_open(d, chars.chars ? chars.chars : "");
}

ZNT_EXPORT jstring JNICALL Java_cz_zentrik_tv_direct_Demuxer_nError(JNIEnv* env, jclass, jlong handle) {
  znt_demuxer* d = znt_from_handle<znt_demuxer>(handle);
  return d ? env->NewStringUTF(znt_demuxer_error(d)) : nullptr;
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Demuxer_nAbort(JNIEnv*, jclass, jlong handle) {
  znt_demuxer* d = znt_from_handle<znt_demuxer>(handle);
  // Needs only a created demuxer, so it also takes effect before nOpen has succeeded.
  if (d) znt_demuxer_abort(d);
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Demuxer_nClose(JNIEnv*, jclass, jlong handle) {
  // The demuxer releases its source, the adapter, last.
  znt_demuxer_free(znt_from_handle<znt_demuxer>(handle));
}

ZNT_EXPORT jbyteArray JNICALL Java_cz_zentrik_tv_direct_Demuxer_nDescribe(JNIEnv* env, jclass, jlong handle) {
  znt_demuxer* d = open_demuxer(handle);
  if (!d) return nullptr;
  AVBPrint text;
  // The text may grow on the heap without limit, so every path from here on has to reach the
  // finalize call.
  av_bprint_init(&text, 0, AV_BPRINT_SIZE_UNLIMITED);
  jbyteArray out = nullptr;
  // A document that could not be built whole is never handed out.
  if (znt_demuxer_describe(d, &text) == 0) out = to_byte_array(env, text.str, static_cast<int>(text.len));
  // The Java array has its own copy by now; the null argument frees the text instead of handing it
  // out as a string.
  av_bprint_finalize(&text, nullptr);
  return out;
}

ZNT_EXPORT void JNICALL Java_cz_zentrik_tv_direct_Demuxer_nSelect(JNIEnv*, jclass, jlong handle, jint index,
                                                                  jboolean selected) {
  znt_demuxer* d = open_demuxer(handle);
  // The index needs no check here: znt_demuxer_select ignores one outside its slots.
  if (d) znt_demuxer_select(d, index, selected);
}

ZNT_EXPORT jbyteArray JNICALL Java_cz_zentrik_tv_direct_Demuxer_nExtradata(JNIEnv* env, jclass, jlong handle,
                                                                           jint index) {
  znt_demuxer* d = open_demuxer(handle);
  const AVCodecParameters* par = d ? znt_stream_params(d, index) : nullptr;
  // A stream without extradata answers null, not an empty array.
  if (!par || par->extradata_size < 1) return nullptr;
  return to_byte_array(env, par->extradata, par->extradata_size);
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_Demuxer_nRead(JNIEnv* env, jclass, jlong handle, jobject dest,
                                                                jint capacity, jlongArray info) {
  znt_demuxer* d = znt_from_handle<znt_demuxer>(handle);
  if (!d) return -1;
  // Never write past the buffer the host really gave, whatever count it says.
  int64_t room = 0;
  uint8_t* out = znt_direct_buffer(env, dest, 0, &room);
  if (!znt_demuxer_is_open(d) || !out || !info) {
    znt_demuxer_fail(d, "read", AVERROR(EINVAL));
    return -1;
  }
  // With a capacity of 65536 and a buffer of 4096 bytes the limit is 4096.
  const int64_t limit = capacity < room ? capacity : room;
  // The reader fills this jlong array through an int64_t pointer, which works only while both are
  // the same type.
  static_assert(std::is_same_v<jlong, int64_t>);
  jlong fields[5 + ZNT_TRIM_FIELDS];
  // An array longer than five also takes the packet's trims, as many of
  // them as it has room for; one of five gets exactly five elements.
  const jsize length = env->GetArrayLength(info);
  // A length of 5 gives 5, 7 gives 7 (without skip_end) and 20 gives 8. The host's array must have
  // at least five elements.
  const jsize count = length > 5 ? (length < 5 + ZNT_TRIM_FIELDS ? length : 5 + ZNT_TRIM_FIELDS) : 5;
  znt_packet_trims trims;
  int r = znt_demuxer_read(d, out, limit, fields, count > 5 ? &trims : nullptr);
  // Zero is the end of the input. A packet that does not fit is kept and its size returned
  // negated: 5000 bytes against a limit of 4096 give -5000, and a later call with room for 5000
  // delivers that same packet. The info array is untouched in these cases.
  if (r <= 0) return r;
  // The same condition decided whether trims was passed, so it is filled here. All three fields
  // are set even when only one or two of them are copied out.
  if (count > 5) {
    fields[5] = trims.discard;
    fields[6] = trims.skip_start;
    fields[7] = trims.skip_end;
  }
  env->SetLongArrayRegion(info, 0, count, fields);
  return r;
}

ZNT_EXPORT jint JNICALL Java_cz_zentrik_tv_direct_Demuxer_nSeek(JNIEnv*, jclass, jlong handle, jlong time_us,
                                                                jint stream_index) {
  znt_demuxer* d = znt_from_handle<znt_demuxer>(handle);
  if (!d) return -1;
  if (!znt_demuxer_is_open(d)) {
    znt_demuxer_fail(d, "seek", AVERROR(EINVAL));
    return -1;
  }
  // The time counts from the start of the media, as the times from nRead do: the seek adds the
  // start time that reading subtracts. A negative stream index seeks without choosing a stream.
  return znt_demuxer_seek(d, time_us, stream_index);
}
