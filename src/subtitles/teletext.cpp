// Teletext tracks: a DVB teletext stream's PES payloads in, through
// FFmpeg's libzvbi teletext decoder (its ASS output, one page), ASS events
// out into a libass track that composites like any text track.
#include "teletext.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <string>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "subtitles_internal.h"

namespace {

// A page shows until its next version or its erasure replaces it.
constexpr int64_t kOpenMs = INT64_MAX / 4;
// The decoder queues at most this many finished pages.
constexpr int kMaxDrain = 25;

// The page number's digits when all are decimal: 888 for magazine 8, 0x88.
int32_t decimal_page(int32_t magazine, int32_t bcd) {
  const int32_t tens = bcd >> 4, units = bcd & 15;
  if (tens > 9 || units > 9) return -1;
  return magazine * 100 + tens * 10 + units;
}

bool is_subtitle(const znt_teletext_page& p) { return p.type == 2 || p.type == 5; }

// The G0 character set group the decoder reads the header's national
// option bits in, for the languages whose letters depend on it: without a
// designation in the stream, libzvbi takes the group of English and
// Turkish, which turns the Czech and Slovak letters into Turkish ones and
// the Polish into English. -1: the decoder's default.
int default_region(const char* language) {
  static const char* const kCentral[] = {"cze", "ces", "slo", "slk"};
  for (const char* l : kCentral)
    if (strcmp(language, l) == 0) return 0;    // English, German, ..., Czech/Slovak
  if (strcmp(language, "pol") == 0) return 8;  // Polish, German, ..., Czech/Slovak
  return -1;
}

// The decoder's header with its subtitle style's background drawn as a box
// behind each row's text (BorderStyle 3, the outline colour filling it): the
// decoder gives the cells' background colour as the outline colour.
std::string teletext_header(const AVCodecContext* d) {
  std::string header(reinterpret_cast<const char*>(d->subtitle_header), static_cast<size_t>(d->subtitle_header_size));
  const std::string from = "Style: Subtitle,";
  const size_t at = header.find(from);
  if (at == std::string::npos) return header;
  // BorderStyle is the 16th field of the style line (Name is the first).
  size_t p = at + from.size();
  for (int field = 2; field < 16 && p != std::string::npos; field++) {
    p = header.find(',', p);
    if (p != std::string::npos) p++;
  }
  const size_t end = p == std::string::npos ? p : header.find(',', p);
  const size_t eol = header.find('\n', at);
  if (end == std::string::npos || end > eol) return header;
  return header.substr(0, p) + "3" + header.substr(end);
}

bool open_decoder(znt_subtitles* s, const char* pages, int region) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVB_TELETEXT);
  if (!codec || !(s->decoder = avcodec_alloc_context3(codec))) return false;
  s->decoder->pkt_timebase = AVRational{1, 1000000};
  AVDictionary* options = nullptr;
  av_dict_set(&options, "txt_format", "ass", 0);
  av_dict_set(&options, "txt_page", pages, 0);
  if (region >= 0) av_dict_set_int(&options, "txt_default_region", region, 0);
  const int r = avcodec_open2(s->decoder, codec, &options);
  av_dict_free(&options);
  if (r < 0 || s->decoder->subtitle_header_size < 1 || !(s->track = ass_new_track(s->library))) return false;
  std::string header = teletext_header(s->decoder);
  ass_process_codec_private(s->track, header.data(), static_cast<int>(header.size()));
  return true;
}

// Hamming 8/4 code words of the nibbles 0 to 15, as transmitted.
constexpr uint8_t kHamming[16] = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                  0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};

// The nibble of a Hamming 8/4 byte, one wrong bit corrected; -1 for two.
int unham(uint8_t b) {
  for (int d = 0; d < 16; d++)
    if (__builtin_popcount(static_cast<unsigned>(b ^ kHamming[d])) <= 1) return d;
  return -1;
}

uint8_t reverse(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Leaves in the packet, for the decoder, only what the page asked for needs:
// libzvbi keeps every page and subpage it is sent, and its memory grows
// without end with a stream that cycles other pages' subpages. Rows of the
// other pages become stuffing units; their headers stay, as headers of page
// xFF (no page), since a header ends the page before it in its magazine (in
// serial transmission, in every magazine). Magazine-wide packets (29 to 31)
// and whatever does not parse stay as they are: the decoder judges those.
void keep_own_page(znt_teletext_track* t, uint8_t* data, int size) {
  if (t->magazine < 0 || size < 1) return;
  for (int at = 1; at + 2 <= size;) {
    const int length = data[at + 1];
    if (at + 2 + length > size) return;
    uint8_t* unit = data + at;
    at += 2 + length;
    if ((unit[0] != 0x02 && unit[0] != 0x03) || length != 0x2C) continue;
    uint8_t* packet = unit + 4;  // 42 bytes, each sent least significant bit first
    const int a = unham(reverse(packet[0])), b = unham(reverse(packet[1]));
    if (a < 0 || b < 0) continue;
    const int magazine = a & 7, row = (a >> 3) | (b << 1);
    if (row == 0) {
      const int units = unham(reverse(packet[2])), tens = unham(reverse(packet[3]));
      if (units < 0 || tens < 0) continue;
      t->sending[magazine] = magazine == t->magazine && (tens << 4 | units) == t->page;
      if (!t->sending[magazine]) packet[2] = packet[3] = reverse(kHamming[15]);
    } else if (row <= 28 && !t->sending[magazine]) {
      unit[0] = 0xFF;
    }
  }
}

// One page version from the decoder: it replaces what was shown; an erased
// page (no rectangle) only ends it.
void page_intake(znt_subtitles* s, const AVSubtitle* sub, int64_t start_ms) {
  znt_replace_events(s->track, start_ms);
  for (unsigned i = 0; i < sub->num_rects; i++) {
    const char* line = sub->rects[i] ? sub->rects[i]->ass : nullptr;
    const char* comma = line ? strchr(line, ',') : nullptr;
    if (!comma) continue;
    const int64_t n = s->read_order++;
    char* event = av_asprintf("%" PRId64 "%s", n, comma);
    if (!event) continue;
    ass_process_chunk(s->track, event, static_cast<int>(strlen(event)), start_ms, kOpenMs);
    av_free(event);
  }
  s->changed = 1;
}

}  // namespace

int znt_teletext_pages(const AVStream* st, znt_teletext_page* out, int max) {
  const AVCodecParameters* par = st ? st->codecpar : nullptr;
  if (!par || par->codec_id != AV_CODEC_ID_DVB_TELETEXT || !par->extradata) return 0;
  // FFmpeg's TS demuxer keeps the descriptor's entries as two bytes each
  // (type and magazine, page number) and their languages, in order, as
  // the comma-separated "language" value.
  const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0);
  const char* l = lang ? lang->value : "";
  int n = 0;
  for (int i = 0; i + 1 < par->extradata_size && n < max; i += 2, n++) {
    znt_teletext_page* p = &out[n];
    memset(p, 0, sizeof(*p));
    size_t len = strcspn(l, ",");
    if (len <= 3) memcpy(p->language, l, len);
    l += len;
    if (*l == ',') l++;
    p->type = par->extradata[i] >> 3;
    p->magazine = (par->extradata[i] & 7) ? (par->extradata[i] & 7) : 8;
    p->page = decimal_page(p->magazine, par->extradata[i + 1]);
  }
  return n;
}

int znt_teletext_describe(const AVStream* st, AVBPrint* out) {
  if (!st || st->codecpar->codec_id != AV_CODEC_ID_DVB_TELETEXT) return AVERROR(EINVAL);
  // The descriptor holds at most 51 entries (255 bytes of 5).
  znt_teletext_page pages[64];
  const int n = znt_teletext_pages(st, pages, 64);
  av_bprint_chars(out, '[', 1);
  for (int i = 0; i < n; i++) {
    // A language code is three letters; any other byte of the descriptor's
    // becomes '?', so the string never needs escaping.
    char language[4];
    for (int k = 0; k < 4; k++) {
      const char c = pages[i].language[k];
      language[k] = c == 0 || (c > 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '?';
    }
    av_bprintf(out, "%s{\"language\":\"%s\"", i ? "," : "", language);
    av_bprintf(out, ",\"type\":%d,\"magazine\":%d,\"page\":%d}", pages[i].type, pages[i].magazine, pages[i].page);
  }
  av_bprint_chars(out, ']', 1);
  return av_bprint_is_complete(out) ? 0 : AVERROR(ENOMEM);
}

bool znt_subtitles_open_teletext(znt_subtitles* s, const AVStream* st, int32_t page) {
  const bool teletext = st && st->codecpar->codec_id == AV_CODEC_ID_DVB_TELETEXT;
  const bool valid = page == 0 || (page >= 100 && page <= 899);
  znt_teletext_page pages[64];
  const int n = teletext ? znt_teletext_pages(st, pages, 64) : 0;
  // The page the decoder is asked for, as it names pages (hex digits of
  // magazine and number), and the language it is declared in.
  char filter[16] = "subtitle";
  const char* language = "";
  if (page == 0) {
    for (int i = 0; i < n; i++)
      if (is_subtitle(pages[i]) && pages[i].page >= 100) {
        page = pages[i].page;
        break;
      }
  }
  if (page != 0) {
    snprintf(filter, sizeof(filter), "%03d", page);
    for (int i = 0; i < n; i++)
      if (pages[i].page == page) {
        language = pages[i].language;
        break;
      }
  }

  pthread_mutex_lock(&s->lock);
  znt_subtitles_reset_track(s);
  bool open = teletext && valid;
  if (open) {
    s->bitmap_track = 0;
    // Laid out like SSA and ASS scripts: inside the video rectangle, so the
    // page's rows stand where they stand on the picture.
    s->ass_codec = 1;
    s->read_order = 0;
    s->track_width = s->track_height = 0;
    open = open_decoder(s, filter, default_region(language));
  }
  // The packet of no data that asks the decoder for the pages it still
  // holds; made once, so that intake allocates nothing more per packet.
  if (open) open = (s->teletext.drain = av_packet_alloc()) != nullptr;
  if (open) {
    s->teletext.open = 1;
    s->teletext.magazine = page != 0 ? page / 100 % 8 : -1;
    s->teletext.page = page != 0 ? (page / 10 % 10) << 4 | page % 10 : 0;
  } else
    znt_subtitles_reset_track(s);
  pthread_mutex_unlock(&s->lock);
  return open;
}

void znt_teletext_decode(znt_subtitles* s, AVPacket* pkt, int64_t pts_us) {
  // A packet without a time is taken as sent at the previous packet's.
  if (pts_us == AV_NOPTS_VALUE)
    pts_us = s->teletext.last_pts_us;
  else
    s->teletext.last_pts_us = pts_us;
  pkt->pts = pkt->dts = pts_us;
  keep_own_page(&s->teletext, pkt->data, pkt->size);
  AVPacket* in = pkt;
  // One packet may finish more than one version of the page; the decoder
  // hands them out one a call, the rest to calls with no data.
  for (int i = 0; i < kMaxDrain; i++) {
    AVSubtitle sub;
    memset(&sub, 0, sizeof(sub));
    int got = 0;
    const int r = avcodec_decode_subtitle2(s->decoder, &sub, &got, in);
    if (r >= 0 && got) page_intake(s, &sub, (sub.pts == AV_NOPTS_VALUE ? pts_us : sub.pts) / 1000);
    avsubtitle_free(&sub);
    if (r < 0 || !got || !s->teletext.drain) break;
    in = s->teletext.drain;
  }
}

void znt_teletext_track_reset(znt_teletext_track* t) {
  av_packet_free(&t->drain);
  memset(t, 0, sizeof(*t));
}

void znt_teletext_track_flush(znt_teletext_track* t) {
  t->last_pts_us = 0;
  memset(t->sending, 0, sizeof(t->sending));
}
