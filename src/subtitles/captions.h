// Caption tracks: CEA-608 captions of the video stream, given by the host a
// picture's cc_data at a time, decoded by FFmpeg's caption decoder into ASS
// events of a libass track that composites like any text track.
#pragma once

#include <stdint.h>

#include "subtitles.h"

// Opens a caption track for `channel` (1 to 4), closing the track before.
// `font`, when not null, is a font file for the caption grid (monospace),
// `family` its family name; without them the captions are set in the
// renderer's default font. False when the channel is out of range, the font
// cannot be read or the decoder or the track cannot be made (no track is
// open then).
bool znt_subtitles_open_captions(znt_subtitles* s, int32_t channel, const char* font, const char* family);
// One picture's cc_data, `size` bytes, at the picture's time. Pictures come
// in presentation order; every picture may be given, also with no data.
void znt_subtitles_feed_captions(znt_subtitles* s, const uint8_t* data, int32_t size, int64_t pts_us);
