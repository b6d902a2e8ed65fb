// Closed captions of the decoded pictures, handed to the host: the A/53
// cc_data that FFmpeg's decoders attach to a picture (AV_FRAME_DATA_A53_CC),
// copied out with the picture's time, and the caption services met so far.
// Off until the host turns it on; then only the host's own calls do work.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "formats/cc_data.h"
#include "video.h"

void znt_video_captions(znt_video_codec* v, bool on);
// Copies the caption data of `frame` (whole triplets) to `dst` when it
// fits in `capacity` bytes, with the picture's time (as the frame metadata
// gives it) and the byte count in `info`. Returns the count; 0 when export
// is off, the picture has none, or its data was handed out already; -1 when
// it does not fit (`info` then holds the count needed, nothing is copied
// and the data stays to be asked for again).
int znt_video_caption_data(znt_video_codec* v, const AVFrame* frame, uint8_t* dst, int capacity, int64_t info[2]);
// The ZNT_CC_* services met in the data handed out since the decoder opened.
int znt_video_caption_services(const znt_video_codec* v);
