// Caption data of decoded pictures, handed to the host on request.
#include "captions.h"

#include <string.h>

#include "video_internal.h"

void znt_video_captions(znt_video_codec* v, bool on) { v->captions.on = on ? 1 : 0; }

int znt_video_caption_data(znt_video_codec* v, const AVFrame* frame, uint8_t* dst, int capacity, int64_t info[2]) {
  znt_caption_export* e = &v->captions;
  if (!e->on || !frame) return 0;
  const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_A53_CC);
  if (!sd || !sd->buf || sd->size < 3) return 0;
  // `last` holds a reference, so the buffer's address cannot be reused for new data while it is
  // compared here.
  if (e->last && e->last->buffer == sd->buf->buffer) return 0;
  // Drops a trailing partial triplet: 62 bytes become 60.
  const int size = static_cast<int>(sd->size - sd->size % 3);
  info[0] = frame->best_effort_timestamp;
  info[1] = size;
  // Returns before `last` and the scan are touched, so a retry with more room gets the same data.
  if (!dst || size > capacity) return -1;
  memcpy(dst, sd->data, static_cast<size_t>(size));
  e->services |= znt_cc_services(&e->scan, dst, static_cast<size_t>(size));
  av_buffer_unref(&e->last);
  e->last = av_buffer_ref(sd->buf);
  return size;
}

int znt_video_caption_services(const znt_video_codec* v) { return v->captions.services; }

// Forgets the last buffer and the scan's progress, but `services` keeps what was met before the
// flush.
void znt_caption_export_flush(znt_caption_export* e) {
  av_buffer_unref(&e->last);
  memset(&e->scan, 0, sizeof(e->scan));
}

void znt_caption_export_free(znt_caption_export* e) { av_buffer_unref(&e->last); }
