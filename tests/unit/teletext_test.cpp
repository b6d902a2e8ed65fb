// Teletext: the pages a stream declares, a page opened as a track and fed
// the stream's packets, against FFmpeg's own reading of the same files (its
// ffmpeg program with the same decoder options).
#include "subtitles/teletext.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "proc_status.h"
#include "subs_media.h"
#include "subtitles/captions.h"
#include "subtitles/subtitles_internal.h"

// A sanitizer's allocator keeps freed blocks in quarantine, which a resident
// measure would count as growth; drained before each sample.
extern "C" void __sanitizer_purge_allocator(void) __attribute__((weak));

namespace {

long resident_kb() {
  if (__sanitizer_purge_allocator) __sanitizer_purge_allocator();
  return status_kb("VmRSS");
}

using event = subs_event;

const AVStream* stream_of(const subs_stream& in) { return znt_demuxer_format(in.d)->streams[in.index]; }

std::string pages_json(const AVStream* st) {
  AVBPrint b;
  av_bprint_init(&b, 0, AV_BPRINT_SIZE_UNLIMITED);
  const int r = znt_teletext_describe(st, &b);
  std::string out = r == 0 ? std::string(b.str, b.len) : "error " + std::to_string(r);
  av_bprint_finalize(&b, nullptr);
  return out;
}

// The track's events in order; the one still open ends at -1.
std::vector<event> events_of(const znt_subtitles* s) {
  std::vector<event> out;
  for (int i = 0; s->track && i < s->track->n_events; i++) {
    const ASS_Event& e = s->track->events[i];
    out.push_back({e.Start, e.Duration > INT64_MAX / 8 ? -1 : e.Start + e.Duration, e.Text});
  }
  return out;
}

std::vector<event> engine_events(const char* media, int page, std::vector<subs_packet>* edit = nullptr) {
  subs_stream in(media, 0);
  if (edit) {
    *edit = in.packets;
    return {};
  }
  znt_subtitles* s = subs_renderer();
  EXPECT_TRUE(znt_subtitles_open_teletext(s, stream_of(in), page));
  in.feed_all(s);
  std::vector<event> out = events_of(s);
  znt_subtitles_free(s);
  return out;
}

// FFmpeg's reading of a page with `options`: the decoder's ASS events as its
// ffmpeg program writes them into a script, each ended by the next page
// version (-fix_sub_duration). Empty when there is no reference program.
std::vector<event> ffmpeg_events(const char* media, const std::string& options) {
  return ffmpeg_ass_events("-loglevel fatal " + options + " -fix_sub_duration -i '" + test_media(media) +
                           "' -map 0:s -c:s ass -f ass -");
}

const char kPages[] =
    "[{\"language\":\"cze\",\"type\":1,\"magazine\":1,\"page\":100},"
    "{\"language\":\"cze\",\"type\":2,\"magazine\":8,\"page\":888},"
    "{\"language\":\"eng\",\"type\":5,\"magazine\":7,\"page\":777}]";

TEST(Teletext, PagesAsTheStreamDeclaresThem) {
  subs_stream in("teletext.ts", 0);
  EXPECT_EQ(pages_json(stream_of(in)), kPages);
  subs_stream video("h264.ts", 0);
  EXPECT_EQ(pages_json(stream_of(video)), "error " + std::to_string(AVERROR(EINVAL)));
  znt_teletext_page p[1];
  EXPECT_EQ(znt_teletext_pages(stream_of(in), p, 1), 1);
  EXPECT_STREQ(p[0].language, "cze");
}

// A host that never asks for teletext gets what it got before the decoder
// was built in: the stream opens no track (and the track before is closed).
TEST(Teletext, StreamOpensNoPlainTrack) {
  subs_stream in("teletext.ts", 0);
  znt_subtitles* s = subs_renderer();
  ASSERT_TRUE(znt_subtitles_open_teletext(s, stream_of(in), 888));
  EXPECT_FALSE(znt_subtitles_open_track(s, in.params(), 720, 576));
  EXPECT_EQ(s->decoder, nullptr);
  EXPECT_EQ(s->track, nullptr);
  in.feed_all(s);
  EXPECT_EQ(s->track, nullptr);
  znt_subtitles_free(s);
}

// The events (text, start, end, order) of every test file and page are
// FFmpeg's with the same decoder options; the engine's last open page is
// the script's last, ended by nothing.
TEST(Teletext, SameEventsAsFfmpeg) {
  if (!*ZNT_FFMPEG_REFERENCE) GTEST_SKIP() << "no reference ffmpeg program in this build";
  const struct {
    const char* media;
    int page;
    const char* options;
    size_t events;
  } cases[] = {
      {"teletext.ts", 888, "-txt_format ass -txt_page 888 -txt_default_region 0", 3},
      {"teletext.ts", 0, "-txt_format ass -txt_page 888 -txt_default_region 0", 3},
      {"teletext.ts", 777, "-txt_format ass -txt_page 777", 1},
      {"teletext-bad.ts", 888, "-txt_format ass -txt_page 888 -txt_default_region 0", 3},
      {"teletext-many.ts", 888, "-txt_format ass -txt_page 888 -txt_default_region 0", 299},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.media) + " " + std::to_string(c.page));
    std::vector<event> ref = ffmpeg_events(c.media, c.options);
    std::vector<event> got = engine_events(c.media, c.page);
    ASSERT_EQ(ref.size(), c.events);
    // libass keeps an event's text without the spaces that end it.
    for (event& e : ref)
      while (!e.text.empty() && e.text.back() == ' ') e.text.pop_back();
    // The program holds each page until the next one ends it and so leaves
    // out a last page that nothing ends; the engine shows it until then.
    if (!got.empty() && got.back().end_ms == -1) got.pop_back();
    if (c.events > 20) {
      // The long stream's early pages are gone from the track (kept 30 s).
      ASSERT_LT(got.size(), ref.size());
      ref.erase(ref.begin(), ref.end() - static_cast<ptrdiff_t>(got.size()));
    }
    EXPECT_EQ(got, ref);
  }
}

TEST(Teletext, CzechLettersOfTheHeadersSubset) {
  const std::vector<event> got = engine_events("teletext.ts", 888);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "{\\an2}\\hpříliš\\hžluťoučký \\N{\\c&H00FFFF&}v\\hpůl\\hpáté\\húpěl\\h\\h \\N");
  EXPECT_EQ(got[1].text, "{\\an1}Přeji\\hhezký\\hvečer! \\N");
  // English keeps its own subset (parentheses; brackets would be arrows).
  const std::vector<event> english = engine_events("teletext.ts", 777);
  ASSERT_EQ(english.size(), 1u);
  EXPECT_EQ(english[0], (event{500, 2000, "{\\an1}(Music)\\hHello\\hthere \\N \\N"}));
}

// A new version replaces the page at once, an erased page shows nothing,
// and a flush (a seek) clears it; packets without a time take the last
// time given.
TEST(Teletext, VersionsErasuresFlushAndPacketsWithoutTime) {
  std::vector<subs_packet> packets;
  engine_events("teletext.ts", 888, &packets);
  ASSERT_EQ(packets.size(), 8u);
  znt_subtitles* s = subs_renderer();
  subs_stream in("teletext.ts", 0);
  ASSERT_TRUE(znt_subtitles_open_teletext(s, stream_of(in), 888));
  auto feed = [&](const subs_packet& p, int64_t pts_us) {
    znt_subtitles_feed(s, p.data.data(), static_cast<int32_t>(p.data.size()), pts_us, p.duration_us);
  };
  // Packets 4 (888 erased at 3.0 s) and 5 (888 again at 4.0 s) lose their
  // times: both take packet 3's, the last time given.
  for (size_t i = 0; i < packets.size(); i++) feed(packets[i], i == 4 || i == 5 ? AV_NOPTS_VALUE : packets[i].pts_us);
  const std::vector<event> got = events_of(s);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].start_ms, 0);
  EXPECT_EQ(got[0].end_ms, 1500);
  EXPECT_EQ(got[1].end_ms, 2000);
  EXPECT_EQ(got[2].start_ms, 2000);
  EXPECT_EQ(got[2].end_ms, 4500);

  znt_subtitles_flush(s);
  EXPECT_TRUE(events_of(s).empty());
  // After the flush the decoder starts over: the page shows again once its
  // packets come again, and a packet with no time before any other is at 0.
  feed(packets[0], AV_NOPTS_VALUE);
  ASSERT_EQ(events_of(s).size(), 1u);
  EXPECT_EQ(events_of(s)[0].start_ms, 0);
  EXPECT_EQ(events_of(s)[0].end_ms, -1);
  znt_subtitles_free(s);
}

// Malformed packets (a data identifier that is not teletext, a header that
// fails Hamming 8/4, a packet cut short, a data unit past the packet's end)
// are dropped alone: the good pages around them are all there.
TEST(Teletext, MalformedPacketsDroppedAlone) {
  EXPECT_EQ(engine_events("teletext-bad.ts", 888), engine_events("teletext.ts", 888));
  EXPECT_EQ(engine_events("teletext-bad.ts", 777), engine_events("teletext.ts", 777));
  // Garbage of every size the decoder takes.
  subs_stream in("teletext.ts", 0);
  znt_subtitles* s = subs_renderer();
  ASSERT_TRUE(znt_subtitles_open_teletext(s, stream_of(in), 888));
  std::vector<uint8_t> junk(184 * 4 - 45);
  for (size_t i = 0; i < junk.size(); i++) junk[i] = static_cast<uint8_t>(i * 37 + 11);
  junk[0] = 0x10;
  for (int32_t size : {0, 1, 139, 140, 323, static_cast<int32_t>(junk.size())})
    znt_subtitles_feed(s, junk.data(), size, 1000, 0);
  in.feed_all(s);
  EXPECT_EQ(events_of(s).size(), 3u);
  znt_subtitles_free(s);
}

// A minute of the subtitle page among the other pages of every magazine
// with four subpages each, given again and again as the broadcast goes on:
// the decoder gets only the page asked for (libzvbi would keep growing with
// the other pages' subpages, by about 1.2 MB a minute of this stream), and
// the track keeps about 30 s of events.
TEST(Teletext, MemoryStaysBoundedOverManyPages) {
  subs_stream in("teletext-many.ts", 0);
  ASSERT_EQ(in.packets.size(), 601u);
  {
    const int page = 888;
    znt_subtitles* s = subs_renderer();
    ASSERT_TRUE(znt_subtitles_open_teletext(s, stream_of(in), page));
    long after_first = 0;
    for (int minute = 0; minute < 12; minute++) {
      for (const subs_packet& p : in.packets)
        znt_subtitles_feed(s, p.data.data(), static_cast<int32_t>(p.data.size()), p.pts_us + minute * 61000000,
                           p.duration_us);
      EXPECT_LE(s->track->n_events, 30 * 5 + 2) << minute;
      if (minute == 0) after_first = resident_kb();
    }
    const long growth = resident_kb() - after_first;
    printf("teletext-many page %d: resident growth over 11 minutes after the first %ld kB\n", page, growth);
    // (Under AddressSanitizer about 1.6 MB of its own bookkeeping shows;
    // the decoder given every packet grows by 13.6 MB.)
    EXPECT_LT(growth, 4096);
    znt_subtitles_free(s);
  }
}

TEST(Teletext, PagesThatAreNotThere) {
  subs_stream in("teletext.ts", 0);
  znt_subtitles* s = subs_renderer();
  // A page the stream never sends: an empty track, not an error.
  for (int page : {889, 100}) {
    ASSERT_TRUE(znt_subtitles_open_teletext(s, stream_of(in), page)) << page;
    in.feed_all(s);
    EXPECT_TRUE(events_of(s).empty()) << page;
  }
  // Out of range, or no teletext stream: no track.
  for (int page : {-1, 1, 99, 900, 1888}) {
    EXPECT_FALSE(znt_subtitles_open_teletext(s, stream_of(in), page)) << page;
    EXPECT_EQ(s->track, nullptr);
  }
  subs_stream video("h264.ts", 0);
  EXPECT_FALSE(znt_subtitles_open_teletext(s, stream_of(video), 0));
  EXPECT_FALSE(znt_subtitles_open_teletext(s, nullptr, 0));
  znt_subtitles_free(s);
}

// The page composites as any text track: inside the video rectangle, at the
// instance's scale. ZNT_TELETEXT_PNG_DIR keeps the pictures (RGBA).
TEST(Teletext, Composite) {
  subs_stream in("teletext.ts", 0);
  znt_subtitles* s = subs_renderer();
  ASSERT_TRUE(znt_subtitles_open_teletext(s, stream_of(in), 888));
  in.feed_all(s);
  znt_subtitles_place(s, 0, 0, 1280, 720, 720, 576);
  subs_canvas c(1280, 720, 1280 * 4);
  int32_t box[4];
  struct shot {
    int64_t t;
    int result;
  };
  for (const shot& sh : {shot{500, 1}, shot{2000, 1}, shot{3500, 2}, shot{4200, 1}}) {
    SCOPED_TRACE(sh.t);
    EXPECT_EQ(znt_subtitles_composite(s, sh.t, &c.canvas, box), sh.result);
    if (sh.result == 1) {
      // The rows of the bottom third, within the page's margins.
      EXPECT_GT(box[1], 480);
      EXPECT_LE(box[3], 720);
      // (The box behind the text reaches past them by its padding.)
      EXPECT_GE(box[0], 48 * 1280 / 384 - 8);
      EXPECT_LE(box[2], 1280 - 48 * 1280 / 384 + 8);
    }
    if (const char* dir = getenv("ZNT_TELETEXT_PNG_DIR")) {
      const std::string path = std::string(dir) + "/teletext-" + std::to_string(sh.t) + ".rgba";
      if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(c.pixels.data(), 1, c.pixels.size(), f);
        fclose(f);
      }
    }
  }
  znt_subtitles_free(s);
}

}  // namespace
