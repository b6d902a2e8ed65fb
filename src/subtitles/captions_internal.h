// The caption track's part of the renderer record (captions.cpp).
#pragma once

#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "formats/cc_data.h"

struct znt_caption_track {
  int32_t channel;     // 1 to 4 (CC1 to CC4) while the open track is a caption track, else 0
  znt_cc_state state;  // which pairs belong to the channel
};

struct znt_subtitles;

// Intake of one decoded caption update with `lock` held: it starts at
// `start_ms` and lasts until the next one.
void znt_caption_intake(znt_subtitles* s, const AVSubtitle* sub, int64_t start_ms);
// The track's end (reset) and a flush: no channel state stays.
void znt_caption_track_reset(znt_caption_track* c);
void znt_caption_track_flush(znt_caption_track* c);
