// The subtitle engine on its own records: the entry list's insertion and
// pruning, bitmap conversion of decoder rectangles, text intake with the
// instance's own ReadOrder, and the composite's results and pixels on an
// in-memory canvas.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

#include "subtitles/entries.h"
#include "subtitles/rules.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

znt_bitmap_entry* entry(int64_t start, int64_t end, int rects = 1) {
  znt_bitmap_entry* e = static_cast<znt_bitmap_entry*>(av_mallocz(sizeof(znt_bitmap_entry)));
  e->start_ms = start;
  e->end_ms = end;
  e->rects = static_cast<znt_bitmap_rect*>(av_calloc(rects > 0 ? rects : 1, sizeof(znt_bitmap_rect)));
  for (int i = 0; i < rects; i++) {
    e->rects[i] = {0, 0, 1, 1, static_cast<uint32_t*>(av_malloc(4))};
    e->rects[i].pixels[0] = 0xFFFFFFFF;
  }
  e->rect_count = rects;
  return e;
}

// The list as (start, end) pairs, in order.
std::vector<std::pair<int64_t, int64_t>> times(const znt_bitmap_entry* e) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (; e; e = e->next) out.emplace_back(e->start_ms, e->end_ms);
  return out;
}

using Times = std::vector<std::pair<int64_t, int64_t>>;
const int64_t kOpen = INT64_MAX;

TEST(BitmapEntries, Insertion) {
  znt_bitmap_entry* head = nullptr;
  // Open-ended entries last until the next one starts.
  znt_entries_insert(&head, entry(1000, kOpen));
  znt_entries_insert(&head, entry(3000, kOpen));
  EXPECT_EQ(times(head), (Times{{1000, 3000}, {3000, kOpen}}));
  // Same start: the later-fed follows, and the earlier one is never shown.
  znt_bitmap_entry* later = entry(3000, 4000);
  znt_entries_insert(&head, later);
  EXPECT_EQ(times(head), (Times{{1000, 3000}, {3000, 3000}, {3000, 4000}}));
  EXPECT_EQ(znt_entries_current(head, 3000), later);
  // Out of order: linked in at its place, cutting the one showing at its
  // start and cut itself by the next.
  znt_entries_insert(&head, entry(2000, 5000));
  EXPECT_EQ(times(head), (Times{{1000, 2000}, {2000, 3000}, {3000, 3000}, {3000, 4000}}));
  // Before everything.
  znt_entries_insert(&head, entry(500, 800));
  EXPECT_EQ(times(head).front(), (std::pair<int64_t, int64_t>{500, 800}));
  // An empty entry ends the previous one at its start and shows nothing.
  znt_entries_insert(&head, entry(3500, kOpen, 0));
  EXPECT_EQ(times(head).back(), (std::pair<int64_t, int64_t>{3500, kOpen}));
  EXPECT_EQ(times(head)[4], (std::pair<int64_t, int64_t>{3000, 3500}));
  EXPECT_EQ(znt_entries_current(head, 3600), nullptr);
  znt_entries_free(&head);
  EXPECT_EQ(head, nullptr);
}

TEST(BitmapEntries, CurrentEntry) {
  znt_bitmap_entry* head = nullptr;
  znt_entries_insert(&head, entry(1000, 2000));
  znt_entries_insert(&head, entry(5000, 6000));
  struct Case {
    int64_t now;
    int64_t start;  // -1: none
  } cases[] = {{999, -1}, {1000, 1000}, {1999, 1000}, {2000, -1}, {4999, -1}, {5000, 5000}, {6000, -1}};
  for (const Case& c : cases) {
    znt_bitmap_entry* e = znt_entries_current(head, c.now);
    EXPECT_EQ(e ? e->start_ms : -1, c.start) << c.now;
  }
  znt_entries_free(&head);
  EXPECT_EQ(znt_entries_current(nullptr, 0), nullptr);
}

TEST(BitmapEntries, Pruning) {
  znt_bitmap_entry* head = nullptr;
  znt_entries_insert(&head, entry(1000, 5000));
  znt_entries_insert(&head, entry(6000, 8000));
  znt_entries_insert(&head, entry(20000, 21000));
  znt_bitmap_entry* current = entry(130000, 131000);
  znt_entries_insert(&head, current);
  znt_entries_prune(&head, current, 130500);  // two minutes back: 10500
  EXPECT_EQ(times(head), (Times{{20000, 21000}, {130000, 131000}}));
  znt_entries_prune(&head, current, INT64_MIN);
  EXPECT_EQ(times(head).size(), 2u);
  // The current entry stays, however old its end would be...
  znt_entries_prune(&head, head, 1000000);
  EXPECT_EQ(times(head).size(), 2u);
  // ...and so does the last one.
  znt_entries_prune(&head, nullptr, 1000000);
  EXPECT_EQ(times(head), (Times{{130000, 131000}}));
  znt_entries_free(&head);
}

// A decoder-like subtitle holding bitmap rectangles built by hand.
struct Subtitle {
  AVSubtitle sub{};
  std::vector<AVSubtitleRect> rects;
  std::vector<AVSubtitleRect*> pointers;
  std::vector<std::vector<uint8_t>> planes;
  std::vector<std::vector<uint32_t>> palettes;
  explicit Subtitle(size_t n) : rects(n), pointers(n) {
    for (size_t i = 0; i < n; i++) pointers[i] = &rects[i];
    planes.reserve(n);  // the rectangles point into these
    palettes.reserve(n);
    sub.num_rects = static_cast<unsigned>(n);
    sub.rects = n ? pointers.data() : nullptr;
  }
  // A w x h picture of index bytes i(x, y) in rows `linesize` apart, the
  // padding filled with index 255.
  void bitmap(size_t i, int x, int y, int w, int h, int linesize, int nb_colors, uint8_t (*index)(int, int),
              std::vector<uint32_t> colours) {
    AVSubtitleRect& r = rects[i];
    r.type = SUBTITLE_BITMAP;
    r.x = x, r.y = y, r.w = w, r.h = h, r.nb_colors = nb_colors;
    planes.emplace_back(static_cast<size_t>(std::max(linesize, 0) * h), 255);
    for (int yy = 0; yy < h; yy++)
      for (int xx = 0; xx < w && xx < linesize; xx++) planes.back()[yy * linesize + xx] = index(xx, yy);
    colours.resize(256, 0xFFFFFFFF);  // FFmpeg's decoders give 256 palette words
    palettes.push_back(colours);
    r.data[0] = planes.back().data();
    r.linesize[0] = linesize;
    r.data[1] = reinterpret_cast<uint8_t*>(palettes.back().data());
  }
};

TEST(BitmapEntries, ConversionOfDecoderRectangles) {
  Subtitle s(6);
  auto diagonal = [](int x, int y) -> uint8_t { return static_cast<uint8_t>((x + y) % 6); };
  // Four colours, rows padded to 5 bytes: indexes 4 and 5 are beyond
  // nb_colors and the padding (255) is never read.
  s.bitmap(0, 7, 9, 3, 2, 5, 4, diagonal, {0x00FFFFFF, 0xFF204060, 0x80FF0000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF});
  // A line shorter than the width would read past the picture: dropped.
  s.bitmap(1, 0, 0, 4, 2, 3, 4, diagonal, {});
  // Not usable: no palette, text, empty.
  s.bitmap(2, 0, 0, 2, 2, 2, 4, diagonal, {});
  s.rects[2].data[1] = nullptr;
  s.rects[3].type = SUBTITLE_ASS;
  s.bitmap(4, 0, 0, 0, 2, 2, 4, diagonal, {});
  s.bitmap(5, 1, 2, 1, 1, 1, 0, diagonal, {});
  s.palettes.back()[0] = 0xFF0000FF;

  znt_bitmap_entry* e = znt_entry_from(&s.sub, 100, 200);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->start_ms, 100);
  EXPECT_EQ(e->end_ms, 200);
  ASSERT_EQ(e->rect_count, 2);
  const znt_bitmap_rect& r = e->rects[0];
  EXPECT_EQ(std::vector<int32_t>({r.x, r.y, r.w, r.h}), std::vector<int32_t>({7, 9, 3, 2}));
  // index: 0 1 2 / 1 2 3 ; 0 has alpha 0, 1 is opaque, 2 is half red, 3 black
  const uint32_t transparent = 0, blue_green = 0xFF604020, half_red = 0x80000080, black = 0xFF000000;
  EXPECT_EQ(std::vector<uint32_t>(r.pixels, r.pixels + 6),
            std::vector<uint32_t>({transparent, blue_green, half_red, blue_green, half_red, black}));
  EXPECT_EQ(std::vector<int32_t>({e->rects[1].x, e->rects[1].y}), std::vector<int32_t>({1, 2}));
  EXPECT_EQ(e->rects[1].pixels[0], 0xFFFF0000u);  // nb_colors 0: the palette as it is
  znt_entry_free(e);

  // Beyond 4: transparent.
  Subtitle beyond(1);
  beyond.bitmap(0, 0, 0, 6, 1, 6, 4, diagonal, {0xFF010203, 0xFF010203, 0xFF010203, 0xFF010203});
  e = znt_entry_from(&beyond.sub, 0, 1);
  ASSERT_EQ(e->rect_count, 1);
  EXPECT_EQ(e->rects[0].pixels[3], 0xFF030201u);
  EXPECT_EQ(e->rects[0].pixels[4], 0u);
  EXPECT_EQ(e->rects[0].pixels[5], 0u);
  znt_entry_free(e);

  // No rectangles: an entry that clears the screen.
  Subtitle none(0);
  e = znt_entry_from(&none.sub, 0, kOpen);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->rect_count, 0);
  EXPECT_NE(e->rects, nullptr);
  znt_entry_free(e);
}

// An RGBA canvas in memory with a stride wider than its rows, counting its
// locks; steered to fail them.
struct Canvas {
  int32_t width, height, stride;
  std::vector<uint8_t> bytes;
  int locks = 0, unlocks = 0;
  bool fail = false;
  znt_canvas c{};
  Canvas(int32_t w, int32_t h) : width(w), height(h), stride(w * 4 + 16), bytes(static_cast<size_t>(stride * h), 0x5A) {
    c = {w, h, stride, lock, unlock, this};
  }
  static uint8_t* lock(void* host) {
    Canvas* self = static_cast<Canvas*>(host);
    if (self->fail) return nullptr;
    self->locks++;
    return self->bytes.data();
  }
  static void unlock(void* host) { static_cast<Canvas*>(host)->unlocks++; }
  uint32_t at(int x, int y) const {
    uint32_t v;
    memcpy(&v, &bytes[static_cast<size_t>(y * stride + x * 4)], 4);
    return v;
  }
  int render(znt_subtitles* s, int64_t now, std::vector<int32_t>* box = nullptr) {
    int32_t b[4] = {-1, -1, -1, -1};
    int r = znt_subtitles_composite(s, now, &c, b);
    if (box) *box = std::vector<int32_t>(b, b + 4);
    return r;
  }
};

struct Engine {
  znt_subtitles* s = znt_subtitles_create(kFont, "Noto Sans");
  AVCodecParameters* par = avcodec_parameters_alloc();
  ~Engine() {
    avcodec_parameters_free(&par);
    znt_subtitles_free(s);
  }
  bool open(AVCodecID id, int w = 0, int h = 0, int dw = 0, int dh = 0) {
    par->codec_type = AVMEDIA_TYPE_SUBTITLE;
    par->codec_id = id;
    par->width = w;
    par->height = h;
    return znt_subtitles_open_track(s, par, dw, dh);
  }
  void feed(const std::string& text, int64_t pts_us, int64_t duration_us) {
    znt_subtitles_feed(s, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), pts_us,
                       duration_us);
  }
};

TEST(SubtitlesEngine, CreateAndRelease) {
  znt_subtitles* s = znt_subtitles_create(kFont, "Noto Sans");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->font_scale, 1.0);
  EXPECT_TRUE(s->library && s->renderer);
  EXPECT_FALSE(s->track || s->decoder || s->entries);
  znt_subtitles_free(s);
  EXPECT_EQ(znt_subtitles_create(nullptr, "Noto Sans"), nullptr);
  EXPECT_EQ(znt_subtitles_create(kFont, nullptr), nullptr);
  znt_subtitles_free(nullptr);
}

TEST(SubtitlesEngine, OpenTrackKinds) {
  Engine e;
  // SubRip: a text track on the built-in script.
  ASSERT_TRUE(e.open(AV_CODEC_ID_SUBRIP));
  ASSERT_NE(e.s->track, nullptr);
  EXPECT_EQ(e.s->bitmap_track, 0);
  EXPECT_EQ(e.s->ass_codec, 0);
  EXPECT_EQ(e.s->track->PlayResX, 1280);
  EXPECT_EQ(e.s->track->PlayResY, 720);
  ASSERT_GE(e.s->track->n_styles, 1);
  const ASS_Style& style = e.s->track->styles[e.s->track->n_styles - 1];
  EXPECT_STREQ(style.Name, "Default");
  EXPECT_STREQ(style.FontName, "Noto Sans");
  EXPECT_EQ(style.FontSize, 46);
  EXPECT_EQ(style.Alignment, 2);
  // DVD: a bitmap track without a libass track; the stream gives no size.
  ASSERT_TRUE(e.open(AV_CODEC_ID_DVD_SUBTITLE, 0, 0, 720, 576));
  EXPECT_EQ(e.s->track, nullptr);
  EXPECT_NE(e.s->decoder, nullptr);
  EXPECT_EQ(e.s->bitmap_track, 1);
  EXPECT_EQ(e.s->track_width, 720);
  EXPECT_EQ(e.s->track_height, 576);
  ASSERT_TRUE(e.open(AV_CODEC_ID_HDMV_PGS_SUBTITLE, 1920, 1080, 720, 576));
  EXPECT_EQ(e.s->track_width, 1920);
  ASSERT_TRUE(e.open(AV_CODEC_ID_DVB_SUBTITLE));
  EXPECT_EQ(e.s->bitmap_track, 1);
  // No decoder for the codec, or no stream: no track, the previous one closed.
  EXPECT_FALSE(e.open(AV_CODEC_ID_NONE));
  EXPECT_FALSE(e.s->track || e.s->decoder);
  ASSERT_TRUE(e.open(AV_CODEC_ID_SUBRIP));
  EXPECT_FALSE(znt_subtitles_open_track(e.s, nullptr, 0, 0));
  EXPECT_FALSE(e.s->track || e.s->decoder);
}

// A subtitle of text rectangles, as FFmpeg's text decoders give them.
struct TextSubtitle {
  AVSubtitle sub{};
  std::vector<AVSubtitleRect> rects;
  std::vector<AVSubtitleRect*> pointers;
  explicit TextSubtitle(std::vector<const char*> lines) : rects(lines.size()), pointers(lines.size()) {
    for (size_t i = 0; i < lines.size(); i++) {
      rects[i].type = SUBTITLE_ASS;
      rects[i].ass = const_cast<char*>(lines[i]);
      pointers[i] = &rects[i];
    }
    sub.num_rects = static_cast<unsigned>(lines.size());
    sub.rects = pointers.data();
  }
};

std::vector<std::pair<long long, std::string>> events(const ASS_Track* t) {
  std::vector<std::pair<long long, std::string>> out;
  for (int i = 0; i < t->n_events; i++) out.emplace_back(t->events[i].ReadOrder, t->events[i].Text);
  return out;
}

TEST(SubtitlesEngine, TextIntakeNumbersEventsItself) {
  Engine e;
  ASSERT_TRUE(e.open(AV_CODEC_ID_SUBRIP));
  // Through the decoder: SubRip packets carry bare text.
  e.feed("one", 1000000, 1000000);
  e.feed("two", 3000000, 0);
  using Events = std::vector<std::pair<long long, std::string>>;
  EXPECT_EQ(events(e.s->track), (Events{{0, "one"}, {1, "two"}}));
  EXPECT_EQ(e.s->track->events[0].Start, 1000);
  EXPECT_EQ(e.s->track->events[0].Duration, 1000);
  EXPECT_EQ(e.s->track->events[1].Duration, 5000);  // open end
  // A line without a comma is skipped and uses no number; a rectangle
  // without text is skipped; the decoder's own number is replaced.
  e.s->changed = 0;
  TextSubtitle sub({"no comma", "7,0,Default,,0,0,0,,three", nullptr});
  sub.rects[2].ass = nullptr;
  znt_text_intake(e.s, &sub.sub, 5000, 6000);
  EXPECT_EQ(events(e.s->track).back(), (std::pair<long long, std::string>{2, "three"}));
  EXPECT_EQ(e.s->read_order, 3);
  EXPECT_EQ(e.s->changed, 1);
  // A subtitle without rectangles still marks a change.
  e.s->changed = 0;
  TextSubtitle empty({});
  znt_text_intake(e.s, &empty.sub, 0, 1);
  EXPECT_EQ(e.s->changed, 1);
  // Flushing drops the events but not the numbering; reopening restarts it.
  znt_subtitles_flush(e.s);
  EXPECT_EQ(e.s->track->n_events, 0);
  e.feed("four", 8000000, 1000000);
  EXPECT_EQ(events(e.s->track), (Events{{3, "four"}}));
  ASSERT_TRUE(e.open(AV_CODEC_ID_SUBRIP));
  e.feed("five", 8000000, 1000000);
  EXPECT_EQ(events(e.s->track), (Events{{0, "five"}}));
}

TEST(SubtitlesEngine, AssTracksKeepTheirHeaderAndLines) {
  Engine e;
  const char header[] =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n"
      "Style: Big,Noto Sans,30,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,10,10,10,1\n\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  e.par->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(header) + AV_INPUT_BUFFER_PADDING_SIZE));
  memcpy(e.par->extradata, header, sizeof(header) - 1);
  e.par->extradata_size = sizeof(header) - 1;
  ASSERT_TRUE(e.open(AV_CODEC_ID_ASS));
  EXPECT_EQ(e.s->ass_codec, 1);
  EXPECT_EQ(e.s->track->PlayResX, 320);
  e.feed("5,0,Big,,0,0,0,,styled", 2000000, 500000);
  ASSERT_EQ(e.s->track->n_events, 1);
  EXPECT_EQ(e.s->track->events[0].ReadOrder, 5);  // as the container numbered it
  EXPECT_EQ(e.s->read_order, 0);
  // Garbage lines and bytes: dropped or taken by libass, never a crash.
  e.feed("no fields at all", 3000000, 0);
  e.feed(std::string("\xff\x00\x01,,,,,,,,,,,,", 14), 3000000, 0);
  e.feed("", 3000000, 0);
  Canvas c(320, 240);
  EXPECT_NE(c.render(e.s, 2100), 0);
}

TEST(SubtitlesEngine, MemoryFontsOnly) {
  // Without its font file or a memory font, libass finds nothing to draw
  // with: no system font stands in.
  Engine e;
  znt_subtitles_free(e.s);
  e.s = znt_subtitles_create("/nonexistent/font.ttf", "Noto Sans");
  ASSERT_NE(e.s, nullptr);
  ASSERT_TRUE(e.open(AV_CODEC_ID_SUBRIP));
  e.feed("text", 0, 2000000);
  Canvas c(640, 360);
  EXPECT_EQ(c.render(e.s, 500), 2);
  // The same font as a memory font under its family name.
  std::ifstream in(kFont, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(data.empty());
  znt_subtitles_add_font(e.s, "NotoSans-Regular.ttf", reinterpret_cast<const uint8_t*>(data.data()),
                         static_cast<int>(data.size()));
  znt_subtitles_fonts_ready(e.s, "/nonexistent/font.ttf", "Noto Sans");
  std::vector<int32_t> box;
  EXPECT_EQ(c.render(e.s, 600, &box), 1);
  EXPECT_LT(box[0], box[2]);
}

TEST(SubtitlesEngine, TextResultsAndRelayout) {
  Engine e;
  ASSERT_TRUE(e.open(AV_CODEC_ID_SUBRIP));
  e.feed("Hello", 1000000, 2000000);
  Canvas c(640, 360);
  std::vector<int32_t> box;
  EXPECT_EQ(c.render(e.s, 500, &box), 2);  // nothing yet, after the opening
  EXPECT_EQ(box, (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(c.render(e.s, 500, &box), 0);
  EXPECT_EQ(c.locks, 0);
  EXPECT_EQ(c.render(e.s, 1500, &box), 1);
  EXPECT_EQ(c.locks, 1);
  EXPECT_EQ(c.unlocks, 1);
  // Bottom centre of the bitmap, inside it.
  EXPECT_GT(box[0], 100);
  EXPECT_LT(box[2], 540);
  EXPECT_GT(box[1], 250);
  EXPECT_LE(box[3], 360);
  // Cleared first: the spare bytes after each row too, nothing outside the box.
  for (int y = 0; y < 360; y++)
    for (int x = 0; x < 640; x++)
      if (x < box[0] || x >= box[2] || y < box[1] || y >= box[3]) {
        ASSERT_EQ(c.at(x, y), 0u) << x << "," << y;
      }
  EXPECT_EQ(c.bytes[640 * 4], 0);
  std::vector<uint8_t> drawn = c.bytes;
  EXPECT_EQ(c.render(e.s, 1500, &box), 0);
  EXPECT_EQ(box, (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(c.bytes, drawn);
  // A bitmap of another size is laid out again and drawn.
  Canvas big(1280, 720);
  std::vector<int32_t> big_box;
  EXPECT_EQ(big.render(e.s, 1500, &big_box), 1);
  EXPECT_LT(big_box[0], big_box[2]);
  // The scale marks a change even when it is the same.
  znt_subtitles_scale(e.s, 1.0);
  EXPECT_EQ(big.render(e.s, 1500), 1);
  EXPECT_EQ(big.render(e.s, 3500), 2);  // ended
  EXPECT_EQ(big.render(e.s, 3500), 0);
  // A failing lock still consumes the change.
  e.feed("Again", 5000000, 1000000);
  big.fail = true;
  EXPECT_EQ(big.render(e.s, 5500, &box), 1);
  EXPECT_EQ(box, (std::vector<int32_t>{0, 0, 0, 0}));
  big.fail = false;
  EXPECT_EQ(big.render(e.s, 5500), 0);
  // A bitmap without pixels consumes nothing.
  znt_subtitles_flush(e.s);
  Canvas empty(0, 10);
  EXPECT_EQ(empty.render(e.s, 5500), 0);
  EXPECT_EQ(big.render(e.s, 5500), 2);
  EXPECT_EQ(big.render(e.s, 5500), 0);  // an empty track stays quiet
  EXPECT_EQ(big.render(e.s, 9000), 0);
}

TEST(SubtitlesEngine, PlacementAppliesToAssTracksOnly) {
  // The video occupies 640x360 at (0, 100) of a 640x560 bitmap.
  const char header[] =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n"
      "Style: Default,Noto Sans,30,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,10,10,10,1\n"
      "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  struct Case {
    AVCodecID id;
    bool placed;
  } cases[] = {{AV_CODEC_ID_ASS, true}, {AV_CODEC_ID_SUBRIP, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(avcodec_get_name(k.id));
    Engine e;
    e.par->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(header) + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(e.par->extradata, header, sizeof(header) - 1);
    e.par->extradata_size = sizeof(header) - 1;
    ASSERT_TRUE(e.open(k.id));
    e.feed(k.id == AV_CODEC_ID_ASS ? "0,0,Default,,0,0,0,,Placed" : "Placed", 0, 5000000);
    znt_subtitles_place(e.s, 0, 100, 640, 360, 640, 360);
    Canvas c(640, 560);
    std::vector<int32_t> box;
    ASSERT_EQ(c.render(e.s, 1000, &box), 1);
    if (k.placed) {
      EXPECT_GE(box[1], 100);
      EXPECT_LE(box[3], 460);
      EXPECT_GT(box[3], 400);
    } else {
      EXPECT_GT(box[3], 500);  // the whole bitmap
    }
    // All zeros: the whole bitmap again.
    znt_subtitles_place(e.s, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(c.render(e.s, 1000, &box), 1);
    EXPECT_GT(box[3], 500);
  }
}

TEST(SubtitlesEngine, BitmapResultsPixelsAndPruning) {
  Engine e;
  ASSERT_TRUE(e.open(AV_CODEC_ID_DVD_SUBTITLE, 720, 576));
  auto fill = [](int, int) -> uint8_t { return 1; };
  // Entries ending at 5000 and 8000 ms, then one at 130000 ms: a 2x2 opaque
  // rectangle at (0, 0) of the 720x576 picture.
  for (int64_t start : {1000, 6000, 130000}) {
    Subtitle s(1);
    s.bitmap(0, 0, 0, 2, 2, 2, 2, fill, {0, 0xFF336699});
    znt_bitmap_intake(e.s, &s.sub, start, start == 1000 ? 5000 : start == 6000 ? 8000 : 131000);
  }
  Canvas c(1280, 720);
  EXPECT_EQ(c.render(e.s, 100), 2);  // no entry yet
  EXPECT_EQ(c.render(e.s, 100), 0);
  std::vector<int32_t> box;
  EXPECT_EQ(c.render(e.s, 2000, &box), 1);
  // s = 1.25, ox = 190: the rectangle covers 190..192.5 x 0..2.5.
  EXPECT_EQ(box, (std::vector<int32_t>{190, 0, 192, 2}));
  EXPECT_EQ(c.at(190, 0), 0xFF996633u);  // bytes R, G, B, A
  EXPECT_EQ(c.at(191, 1), 0xFF996633u);
  EXPECT_EQ(c.at(189, 0), 0u);
  EXPECT_EQ(c.at(192, 0), 0u);
  EXPECT_EQ(c.render(e.s, 2000), 0);
  EXPECT_EQ(c.render(e.s, 4999), 0);  // the same entry
  EXPECT_EQ(c.render(e.s, 5000), 2);  // its end
  EXPECT_EQ(c.render(e.s, 5500), 0);
  EXPECT_EQ(c.render(e.s, 6000), 1);
  // Font scale 0.5 about the bottom centre of the 2.5 x 2.5 square.
  znt_subtitles_scale(e.s, 0.5);
  EXPECT_EQ(c.render(e.s, 6000, &box), 1);
  EXPECT_EQ(box, (std::vector<int32_t>{190, 1, 191, 2}));
  znt_subtitles_scale(e.s, 1.0);
  // Placed in the video rectangle when the picture is the video's own.
  znt_subtitles_place(e.s, 100, 50, 360, 288, 720, 576);
  EXPECT_EQ(c.render(e.s, 6000, &box), 1);
  EXPECT_EQ(box, (std::vector<int32_t>{100, 50, 101, 51}));
  EXPECT_EQ(times(e.s->entries).size(), 3u);
  EXPECT_EQ(c.render(e.s, 130500), 1);
  EXPECT_EQ(times(e.s->entries), (Times{{130000, 131000}}));
  // The last entry stays even when long over.
  EXPECT_EQ(c.render(e.s, 900000), 2);
  EXPECT_EQ(c.render(e.s, 900000), 0);
  EXPECT_EQ(times(e.s->entries).size(), 1u);
  // Flush: no entries, and the change is reported.
  znt_subtitles_flush(e.s);
  EXPECT_EQ(e.s->entries, nullptr);
  EXPECT_EQ(c.render(e.s, 900000), 2);
  // No track: 2 once after closing, then 0.
  znt_subtitles_close_track(e.s);
  EXPECT_EQ(c.render(e.s, 0), 2);
  EXPECT_EQ(c.render(e.s, 0), 0);
}

TEST(SubtitlesEngine, BitmapGuards) {
  Engine e;
  // No size anywhere and a zero source size: placed mapping is off, nothing
  // divides by zero, nothing lands outside the bitmap.
  ASSERT_TRUE(e.open(AV_CODEC_ID_DVD_SUBTITLE, 0, 0, 0, 0));
  znt_subtitles_place(e.s, 0, 0, 64, 48, 0, 0);
  auto fill = [](int, int) -> uint8_t { return 1; };
  Subtitle s(2);
  s.bitmap(0, 60, 40, 10, 10, 10, 2, fill, {0, 0xFFFFFFFF});
  s.bitmap(1, -2000000000, 2000000000, 3, 3, 3, 2, fill, {0, 0xFFFFFFFF});
  znt_bitmap_intake(e.s, &s.sub, 0, 1000);
  Canvas c(64, 48);
  std::vector<int32_t> box;
  EXPECT_EQ(c.render(e.s, 10, &box), 1);
  EXPECT_EQ(box, (std::vector<int32_t>{60, 38, 64, 48}));  // cut at the right, pushed up
  for (int y = 0; y < 48; y++)
    for (int x = 64 * 4; x < c.stride; x++) ASSERT_EQ(c.bytes[static_cast<size_t>(y * c.stride + x)], 0) << y;
}

TEST(SubtitlesEngine, MalformedPacketsAndHeadersNeverCrash) {
  // Pseudo-random bytes, some starting like the codec's own packets, into
  // every kind of decoder, then a composite; under the sanitizers this
  // shows any read or write outside what was given.
  const AVCodecID codecs[] = {AV_CODEC_ID_DVD_SUBTITLE, AV_CODEC_ID_DVB_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE,
                              AV_CODEC_ID_XSUB,         AV_CODEC_ID_SUBRIP,       AV_CODEC_ID_ASS,
                              AV_CODEC_ID_MOV_TEXT,     AV_CODEC_ID_WEBVTT};
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);  // the decoders complain about every packet
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (AVCodecID id : codecs) {
    SCOPED_TRACE(avcodec_get_name(id));
    Engine e;
    // A header of garbage for the codecs that take one.
    const size_t header = 64;
    e.par->extradata = static_cast<uint8_t*>(av_mallocz(header + AV_INPUT_BUFFER_PADDING_SIZE));
    for (size_t i = 0; i < header; i++) e.par->extradata[i] = static_cast<uint8_t>(next());
    e.par->extradata_size = header;
    if (!e.open(id, 720, 576)) continue;
    for (int n = 0; n < 300; n++) {
      std::string bytes(static_cast<size_t>(next() % 300), '\0');
      for (char& b : bytes) b = static_cast<char>(next());
      if (n % 3 == 0 && bytes.size() > 4) bytes[0] = 0, bytes[1] = static_cast<char>(bytes.size() >> 8 & 0xFF);
      if (n % 5 == 0 && !bytes.empty()) bytes[0] = 0x16;  // a PGS segment type
      e.feed(bytes, n * 40000, n % 2 ? 40000 : 0);
    }
    Canvas c(320, 240);
    for (int64_t t = 0; t < 12000; t += 400) c.render(e.s, t);
    for (const znt_bitmap_entry* x = e.s->entries; x; x = x->next)
      for (int32_t i = 0; i < x->rect_count; i++) EXPECT_TRUE(x->rects[i].pixels && x->rects[i].w >= 1);
  }
  av_log_set_level(level);
}

}  // namespace
