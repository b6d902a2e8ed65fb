// Teletext tracks: one page of a DVB teletext stream, decoded by FFmpeg's
// libzvbi teletext decoder into ASS events of a libass track that
// composites like any text track; and the pages a stream declares.
#pragma once

#include <stdint.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/bprint.h>
}

#include "subtitles.h"

// One page as the stream's teletext descriptor declares it.
struct znt_teletext_page {
  char language[4];  // ISO 639-2 code as declared, NUL-terminated; "" when the container names none
  int32_t type;  // 1 initial page, 2 subtitle, 3 additional information, 4 schedule, 5 subtitle for the hard of hearing
  int32_t magazine;  // 1 to 8
  int32_t page;      // 100 to 899 as viewers write it; -1 when the page number has hex digits
};

// The pages stream `st` declares, at most `max` of them, into `out`; the
// count. 0 for a stream that is not teletext or declares none.
int znt_teletext_pages(const AVStream* st, znt_teletext_page* out, int max);
// The JSON array of those pages for stream `st`: 0, AVERROR(EINVAL) when it
// is no teletext stream, AVERROR(ENOMEM) when `out` could not hold it all.
int znt_teletext_describe(const AVStream* st, AVBPrint* out);

// Opens a teletext track for page `page` (100 to 899) of stream `st`, or
// with 0 for the first subtitle page the stream declares (any page flagged
// as subtitles when it declares none), closing the track before. A page
// the stream never sends gives a track that stays empty. False for a
// stream that is not teletext, a page out of range, or when the decoder or
// the track cannot be made (no track is open then).
bool znt_subtitles_open_teletext(znt_subtitles* s, const AVStream* st, int32_t page);
