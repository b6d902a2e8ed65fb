// Caption tracks: a picture's cc_data in, through FFmpeg's caption decoder,
// ASS events out into a libass track that composites like any text track.
#include "captions.h"

#include <inttypes.h>
#include <string.h>

#include <string>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "subtitles_internal.h"

namespace {

// A caption shows until the next update of the screen replaces it.
constexpr int64_t kOpenMs = INT64_MAX / 4;
// Replaced captions are kept this long after they ended, for composites
// that run behind the pictures given; older ones are dropped, so a caption
// track does not grow with the length of a broadcast.
constexpr int64_t kKeepMs = 30000;
// Font files larger than this are refused.
constexpr size_t kMaxFontBytes = 64u << 20;

// The decoder's header with its style's font family replaced by `family`
// (FFmpeg names "Monospace", which no memory font has).
std::string caption_header(const AVCodecContext* d, const char* family) {
  std::string header(reinterpret_cast<const char*>(d->subtitle_header), static_cast<size_t>(d->subtitle_header_size));
  if (!family) return header;
  const std::string from = "Style: Default,Monospace,";
  const size_t at = header.find(from);
  if (at != std::string::npos) header.replace(at, from.size(), std::string("Style: Default,") + family + ",");
  return header;
}

// Whether `family` can stand in a style line: no field or line separator.
bool plain_family(const char* family) { return family && *family && !strpbrk(family, ",\r\n"); }

// Gives the library the caption font once per file; it keeps its own copy.
// A font new to it: the fonts are set up again so that the renderer sees it.
bool add_font(znt_subtitles* s, const char* font) {
  const int given = znt_subtitles_give_font(s, font, nullptr, kMaxFontBytes);
  if (given == 1) znt_subtitles_reset_fonts(s);
  return given >= 0;
}

bool open_decoder(znt_subtitles* s, int32_t channel, const char* family) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_EIA_608);
  if (!codec || !(s->decoder = avcodec_alloc_context3(codec))) return false;
  s->decoder->pkt_timebase = AVRational{1, 1000000};
  AVDictionary* options = nullptr;
  // The field the channel lives in; every update of the screen as it
  // happens (a line shows as it is written, a pop-on caption when it is
  // displayed), not once it is gone.
  av_dict_set_int(&options, "data_field", channel <= 2 ? 0 : 1, 0);
  av_dict_set_int(&options, "real_time", 1, 0);
  av_dict_set_int(&options, "real_time_latency_msec", 0, 0);
  const int r = avcodec_open2(s->decoder, codec, &options);
  av_dict_free(&options);
  if (r < 0 || s->decoder->subtitle_header_size < 1 || !(s->track = ass_new_track(s->library))) return false;
  std::string header = caption_header(s->decoder, family);
  ass_process_codec_private(s->track, header.data(), static_cast<int>(header.size()));
  return true;
}

}  // namespace

void znt_replace_events(ASS_Track* t, int64_t start_ms) {
  int kept = 0;
  for (int i = 0; i < t->n_events; i++) {
    ASS_Event* e = &t->events[i];
    if (e->Duration > start_ms - e->Start) e->Duration = start_ms - e->Start;
    if (e->Duration <= 0 || start_ms - (e->Start + e->Duration) > kKeepMs) {
      ass_free_event(t, i);
      continue;
    }
    if (kept != i) t->events[kept] = *e;
    kept++;
  }
  t->n_events = kept;
}

namespace {

// The event's text: what follows the eighth comma of the decoder's line.
const char* event_text(const char* line) {
  const char* p = line;
  for (int commas = 0; commas < 8; commas++) {
    p = strchr(p, ',');
    if (!p) return nullptr;
    p++;
  }
  return p;
}

}  // namespace

bool znt_subtitles_open_captions(znt_subtitles* s, int32_t channel, const char* font, const char* family) {
  pthread_mutex_lock(&s->lock);
  znt_subtitles_reset_track(s);
  bool open = channel >= 1 && channel <= 4 && (!font || (plain_family(family) && add_font(s, font)));
  if (open) {
    s->bitmap_track = 0;
    // Laid out like SSA and ASS scripts: inside the video rectangle, so the
    // caption grid stands where it stands on the picture.
    s->ass_codec = 1;
    s->read_order = 0;
    s->track_width = s->track_height = 0;
    open = open_decoder(s, channel, font ? family : nullptr);
  }
  if (open)
    s->caption.channel = channel;
  else
    znt_subtitles_reset_track(s);
  pthread_mutex_unlock(&s->lock);
  return open;
}

void znt_subtitles_feed_captions(znt_subtitles* s, const uint8_t* data, int32_t size, int64_t pts_us) {
  AVPacket* pkt = znt_subtitle_packet(data, size, pts_us);
  if (!pkt) return;

  pthread_mutex_lock(&s->lock);
  if (s->caption.channel && s->decoder) {
    // In place: what is kept never overtakes what is read.
    const size_t kept =
        znt_cc_select(&s->caption.state, s->caption.channel, pkt->data, pkt->size > 0 ? pkt->size : 0, pkt->data);
    av_shrink_packet(pkt, static_cast<int>(kept));
    AVSubtitle sub;
    memset(&sub, 0, sizeof(sub));
    int got = 0;
    // Every picture goes in, with data or without: the decoder tells what
    // changed on the screen since the last one.
    if (avcodec_decode_subtitle2(s->decoder, &sub, &got, pkt) >= 0 && got) znt_caption_intake(s, &sub, pkt->pts / 1000);
    avsubtitle_free(&sub);
  }
  pthread_mutex_unlock(&s->lock);
  av_packet_free(&pkt);
}

void znt_caption_intake(znt_subtitles* s, const AVSubtitle* sub, int64_t start_ms) {
  if (!s->track) return;
  for (unsigned i = 0; i < sub->num_rects; i++) {
    const char* line = sub->rects[i] ? sub->rects[i]->ass : nullptr;
    const char* text = line ? event_text(line) : nullptr;
    if (!text) continue;
    // The screen as it is now replaces what was shown; an empty screen
    // only ends it.
    znt_replace_events(s->track, start_ms);
    if (!*text) continue;
    const char* comma = strchr(line, ',');
    const int64_t n = s->read_order++;
    char* event = av_asprintf("%" PRId64 "%s", n, comma);
    if (!event) continue;
    ass_process_chunk(s->track, event, static_cast<int>(strlen(event)), start_ms, kOpenMs);
    av_free(event);
  }
  s->changed = 1;
}

void znt_caption_track_reset(znt_caption_track* c) {
  c->channel = 0;
  memset(&c->state, 0, sizeof(c->state));
}

void znt_caption_track_flush(znt_caption_track* c) { memset(&c->state, 0, sizeof(c->state)); }
