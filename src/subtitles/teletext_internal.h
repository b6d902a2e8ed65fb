// The teletext track's part of the renderer record (teletext.cpp).
#pragma once

#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct znt_teletext_track {
  uint8_t open;         // 1 while the open track is a teletext track
  int64_t last_pts_us;  // the last packet time given, for packets without one
  AVPacket* drain;      // no data: asks the decoder for the pages it holds
  // The page asked for as the stream codes it (magazine 0 for 8, page
  // number's two hex digits); magazine -1 while every page goes to the
  // decoder (a stream that declares no subtitle page).
  int32_t magazine, page;
  // Per magazine: whether the page it is sending is the one asked for.
  uint8_t sending[8];
};

struct znt_subtitles;

// One packet of the open teletext track with `lock` held; `pts_us` as the
// host gave it.
void znt_teletext_decode(znt_subtitles* s, AVPacket* pkt, int64_t pts_us);
// The track's end (reset) and a flush.
void znt_teletext_track_reset(znt_teletext_track* t);
void znt_teletext_track_flush(znt_teletext_track* t);
