// The open track: decoder, libass track or bitmap entries, packet intake.
#include <inttypes.h>
#include <string.h>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include "entries.h"
#include "rules.h"

namespace {

// Every text track but SSA/ASS (which bring their own) starts from this
// script: 1280x720, one bottom-centre style in Noto Sans.
const char kDefaultHeader[] =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 1280\n"
    "PlayResY: 720\n"
    "ScaledBorderAndShadow: yes\n"
    "WrapStyle: 0\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, "
    "MarginV, Encoding\n"
    "Style: Default,Noto Sans,46,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2.6,0.8,2,64,64,38,"
    "1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
// The length passed to libass below is this array without its closing NUL, so an edit that changes
// the text must change this number too or the build stops.
static_assert(sizeof(kDefaultHeader) - 1 == 559);

// libass copies what it is given (ass_process_codec_private and
// ass_process_chunk both parse a private copy), so read-only text may be
// passed through their non-const parameters.
char* libass_text(const char* text) { return const_cast<char*>(text); }

}  // namespace

void znt_subtitles_reset_track(znt_subtitles* s) {
  znt_entries_free(&s->entries);
  s->shown_entry = nullptr;
  if (s->track) ass_free_track(s->track);
  s->track = nullptr;
  avcodec_free_context(&s->decoder);
  znt_caption_track_reset(&s->caption);
  znt_teletext_track_reset(&s->teletext);
  // The next track's read orders start again; its faces stay counted.
  s->font_event_count = 0;
  s->relayout = 1;
  s->changed = 1;
}

bool znt_subtitles_open_track(znt_subtitles* s, const AVCodecParameters* par, int32_t default_width,
                              int32_t default_height) {
  // Teletext opens only as a page (teletext.cpp): a stream of it is no
  // track of its own, whichever decoders the build has.
  const bool teletext = par && par->codec_id == AV_CODEC_ID_DVB_TELETEXT;
  const AVCodec* codec = par && !teletext ? avcodec_find_decoder(par->codec_id) : nullptr;
  pthread_mutex_lock(&s->lock);
  znt_subtitles_reset_track(s);
  bool open = false;
  if (codec) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
    s->bitmap_track = desc && (desc->props & AV_CODEC_PROP_BITMAP_SUB) ? 1 : 0;
    s->ass_codec = par->codec_id == AV_CODEC_ID_SSA || par->codec_id == AV_CODEC_ID_ASS ? 1 : 0;
    s->decoder = avcodec_alloc_context3(codec);
    if (s->decoder && avcodec_parameters_to_context(s->decoder, par) >= 0) {
      // Packet times arrive in microseconds.
      s->decoder->pkt_timebase = AVRational{1, 1000000};
      if (avcodec_open2(s->decoder, codec, nullptr) >= 0) {
        if (s->bitmap_track) {
          open = true;
        } else if ((s->track = ass_new_track(s->library))) {
          const AVCodecContext* d = s->decoder;
          if (s->ass_codec && d->subtitle_header_size >= 1)
            ass_process_codec_private(s->track, reinterpret_cast<char*>(d->subtitle_header), d->subtitle_header_size);
          else
            ass_process_codec_private(s->track, libass_text(kDefaultHeader), sizeof(kDefaultHeader) - 1);
          open = true;
        }
      }
    }
    s->read_order = 0;
    s->track_width = par->width >= 1 ? par->width : default_width;
    s->track_height = par->height >= 1 ? par->height : default_height;
  }
  if (!open) znt_subtitles_reset_track(s);
  pthread_mutex_unlock(&s->lock);
  return open;
}

void znt_subtitles_close_track(znt_subtitles* s) {
  pthread_mutex_lock(&s->lock);
  znt_subtitles_reset_track(s);
  pthread_mutex_unlock(&s->lock);
}

void znt_subtitles_flush(znt_subtitles* s) {
  pthread_mutex_lock(&s->lock);
  znt_entries_free(&s->entries);
  s->shown_entry = nullptr;
  if (s->track) ass_flush_events(s->track);
  if (s->decoder) avcodec_flush_buffers(s->decoder);
  znt_caption_track_flush(&s->caption);
  znt_teletext_track_flush(&s->teletext);
  s->changed = 1;
  pthread_mutex_unlock(&s->lock);
}

void znt_text_intake(znt_subtitles* s, const AVSubtitle* sub, int64_t start_ms, int64_t end_ms) {
  if (!s->track) return;
  const int64_t duration = znt_text_duration(start_ms, end_ms);
  for (unsigned i = 0; i < sub->num_rects; i++) {
    const char* text = sub->rects[i] ? sub->rects[i]->ass : nullptr;
    if (!text) continue;
    if (s->ass_codec) {
      ass_process_chunk(s->track, libass_text(text), static_cast<int>(strlen(text)), start_ms, duration);
      continue;
    }
    // The decoder's line begins with its own ReadOrder; ours replaces it, so
    // numbering stays distinct for the life of the track across flushes.
    const char* comma = strchr(text, ',');
    // `comma` still includes the comma, so only the number before it changes: with n = 7,
    // "0,0,Default,,0,0,0,,Hi" becomes "7,0,Default,,0,0,0,,Hi".
    if (!comma) continue;
    const int64_t n = s->read_order++;
    char* line = av_asprintf("%" PRId64 "%s", n, comma);
    if (!line) continue;
    ass_process_chunk(s->track, line, static_cast<int>(strlen(line)), start_ms, duration);
    av_free(line);
  }
  s->changed = 1;
}

void znt_bitmap_intake(znt_subtitles* s, const AVSubtitle* sub, int64_t start_ms, int64_t end_ms) {
  // Rectangle positions are relative to the decoder's picture, whose size may become known only
  // while decoding, so it is read again for each subtitle.
  if (s->decoder && s->decoder->width >= 1 && s->decoder->height >= 1) {
    s->track_width = s->decoder->width;
    s->track_height = s->decoder->height;
  }
  znt_bitmap_entry* e = znt_entry_from(sub, start_ms, end_ms);
  if (!e) return;
  znt_entries_insert(&s->entries, e);
  s->changed = 1;
}

AVPacket* znt_subtitle_packet(const uint8_t* data, int32_t size, int64_t pts_us) {
  // Size 0 with null data is accepted and gives an empty packet.
  if (size < 0 || (size > 0 && !data)) return nullptr;
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return nullptr;
  if (av_new_packet(pkt, size) < 0) {
    av_packet_free(&pkt);
    return nullptr;
  }
  if (size > 0) memcpy(pkt->data, data, static_cast<size_t>(size));
  pkt->pts = pkt->dts = pts_us == AV_NOPTS_VALUE ? 0 : pts_us;
  return pkt;
}

void znt_subtitles_feed(znt_subtitles* s, const uint8_t* data, int32_t size, int64_t pts_us, int64_t duration_us) {
  AVPacket* pkt = znt_subtitle_packet(data, size, pts_us);
  if (!pkt) return;
  pkt->duration = duration_us;

  pthread_mutex_lock(&s->lock);
  if (s->teletext.open && s->decoder) {
    znt_teletext_decode(s, pkt, pts_us);
  } else if (s->decoder) {
    AVSubtitle sub;
    memset(&sub, 0, sizeof(sub));
    int got = 0;
    if (avcodec_decode_subtitle2(s->decoder, &sub, &got, pkt) >= 0 && got) {
      int64_t start, end;
      znt_subtitle_times(pkt->pts, duration_us, sub.start_display_time, sub.end_display_time, &start, &end);
      if (s->bitmap_track)
        znt_bitmap_intake(s, &sub, start, end);
      else
        znt_text_intake(s, &sub, start, end);
    }
    avsubtitle_free(&sub);
  }
  pthread_mutex_unlock(&s->lock);
  av_packet_free(&pkt);
}
