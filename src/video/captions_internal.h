// The caption hand-out's part of the video decoder record (captions.cpp).
#pragma once

#include <stdint.h>

extern "C" {
#include <libavutil/buffer.h>
}

#include "formats/cc_data.h"

struct znt_caption_export {
  uint8_t on;
  int32_t services;  // ZNT_CC_* bits met in the data handed out
  znt_cc_state scan;
  // The caption data last handed out, held so that its identity stays its
  // own: a picture shown twice (a deinterlacer's second field) carries the
  // same data again, which is handed out once.
  AVBufferRef* last;
};

// After a flush: the next data starts a stream again.
void znt_caption_export_flush(znt_caption_export* e);
void znt_caption_export_free(znt_caption_export* e);
