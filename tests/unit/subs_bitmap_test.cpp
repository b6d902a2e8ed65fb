// Bitmap subtitle tracks of real files (DVD in Matroska, DVB in MPEG-TS, PGS
// in Matroska) composited by the engine and compared pixel for pixel with
// what the test computes on its own: the same packets decoded by a decoder
// of the test's (avcodec_decode_subtitle2), the palette premultiplied, and
// each rectangle mapped into the bitmap (fitted or placed, font-scaled,
// fitted vertically) and copied nearest-neighbour.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "subs_media.h"

namespace {

struct decoded_rect {
  int x, y, w, h;
  std::vector<uint32_t> rgba;  // premultiplied, bytes R, G, B, A
};

struct decoded_sub {
  int64_t start_ms, end_ms;       // end INT64_MAX when open
  int track_width, track_height;  // as the decoder knew them after this packet
  std::vector<decoded_rect> rects;
};

uint32_t premultiply(uint32_t argb) {
  uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
  return a << 24 | (b * a / 255) << 16 | (g * a / 255) << 8 | (r * a / 255);
}

// Every subtitle the stream's packets decode to, with the times the host's
// clock gives them: the packet time plus the subtitle's own display times,
// or the packet's duration when it has one.
std::vector<decoded_sub> decode(const subs_stream& in, int default_w, int default_h) {
  const AVCodecParameters* par = in.params();
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  EXPECT_GE(avcodec_parameters_to_context(ctx, par), 0);
  ctx->pkt_timebase = AVRational{1, 1000000};
  EXPECT_GE(avcodec_open2(ctx, codec, nullptr), 0);
  int tw = par->width > 0 ? par->width : default_w, th = par->height > 0 ? par->height : default_h;
  std::vector<decoded_sub> out;
  AVPacket* pkt = av_packet_alloc();
  for (const subs_packet& p : in.packets) {
    EXPECT_GE(av_new_packet(pkt, static_cast<int>(p.data.size())), 0);
    memcpy(pkt->data, p.data.data(), p.data.size());
    pkt->pts = pkt->dts = p.pts_us;
    pkt->duration = p.duration_us;
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(ctx, &sub, &got, pkt) >= 0 && got) {
      if (ctx->width > 0 && ctx->height > 0) tw = ctx->width, th = ctx->height;
      decoded_sub d{};
      int64_t base = p.pts_us / 1000;
      d.start_ms = base + sub.start_display_time;
      if (p.duration_us > 0)
        d.end_ms = base + p.duration_us / 1000;
      else if (sub.end_display_time == 0 || sub.end_display_time == UINT32_MAX)
        d.end_ms = INT64_MAX;
      else
        d.end_ms = base + sub.end_display_time;
      d.track_width = tw;
      d.track_height = th;
      for (unsigned i = 0; i < sub.num_rects; i++) {
        const AVSubtitleRect* r = sub.rects[i];
        if (r->type != SUBTITLE_BITMAP || r->w < 1 || r->h < 1 || !r->data[1]) continue;
        decoded_rect dr{r->x, r->y, r->w, r->h, {}};
        const uint32_t* palette = reinterpret_cast<const uint32_t*>(r->data[1]);
        for (int y = 0; y < r->h; y++)
          for (int x = 0; x < r->w; x++) {
            int index = r->data[0][y * r->linesize[0] + x];
            dr.rgba.push_back(r->nb_colors && index >= r->nb_colors ? 0 : premultiply(palette[index]));
          }
        d.rects.push_back(std::move(dr));
      }
      out.push_back(std::move(d));
    }
    avsubtitle_free(&sub);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return out;
}

// The subtitle on screen at `ms`: the last one to start by then (of equal
// starts the later one), until its end or the next start, whichever comes
// first; none when it has no rectangles.
const decoded_sub* showing(const std::vector<decoded_sub>& subs, int64_t ms) {
  std::vector<const decoded_sub*> order;
  for (const decoded_sub& d : subs) order.push_back(&d);
  std::stable_sort(order.begin(), order.end(),
                   [](const decoded_sub* a, const decoded_sub* b) { return a->start_ms < b->start_ms; });
  for (size_t i = order.size(); i-- > 0;) {
    const decoded_sub* d = order[i];
    if (d->start_ms > ms) continue;
    int64_t end = d->end_ms;
    for (size_t j = i + 1; j < order.size(); j++)
      if (order[j]->start_ms > d->start_ms) {
        end = std::min(end, order[j]->start_ms);
        break;
      }
    return ms < end && !d->rects.empty() ? d : nullptr;
  }
  return nullptr;
}

struct placement {
  int x = 0, y = 0, w = 0, h = 0, source_w = 0, source_h = 0;
};

// The picture a bitmap of w x h should hold for `d`, and the box of it.
std::vector<uint32_t> expected_picture(const decoded_sub& d, int w, int h, const placement& pl, double font_scale,
                                       int32_t box[4]) {
  std::vector<uint32_t> pic(static_cast<size_t>(w) * h, 0);
  box[0] = box[1] = box[2] = box[3] = 0;
  const double W = w, H = h;
  double sx, sy, ox = 0, oy = 0;
  if (pl.w >= 1 && d.track_width == pl.source_w && d.track_height == pl.source_h) {
    // Placed: the track covers the video rectangle.
    sx = static_cast<double>(pl.w) / d.track_width;
    sy = static_cast<double>(pl.h) / d.track_height;
    ox = pl.x;
    oy = pl.y;
  } else {
    // Fitted: stretched up to 2 %, else letter- or pillar-boxed and centred.
    sx = W / (d.track_width >= 1 ? d.track_width : W);
    sy = d.track_height >= 1 ? H / d.track_height : sx;
    if (sy < 0.98 * sx || sy > 1.02 * sx) {
      double s = std::min(sx, sy);
      ox = (W - d.track_width * s) * 0.5;
      oy = (H - d.track_height * s) * 0.5;
      sx = sy = s;
    }
  }
  for (const decoded_rect& r : d.rects) {
    double left = ox + r.x * sx, top = oy + r.y * sy, dw = r.w * sx, dh = r.h * sy;
    if (font_scale != 1.0) {
      // Grows or shrinks about the middle of its bottom edge.
      top += dh * (1 - font_scale);
      left += dw * (1 - font_scale) * 0.5;
      dh *= font_scale;
      dw *= font_scale;
    }
    if (top + dh > H) top = H - dh;
    if (top < 0) top = 0;
    int x0 = static_cast<int>(std::max(left, 0.0)), x1 = static_cast<int>(std::min(left + dw, W));
    int y0 = static_cast<int>(std::max(top, 0.0)), y1 = static_cast<int>(std::min(top + dh, H));
    if (x0 >= x1 || y0 >= y1) continue;
    if (box[2] <= box[0]) {
      box[0] = x0, box[1] = y0, box[2] = x1, box[3] = y1;
    } else {
      box[0] = std::min(box[0], x0), box[1] = std::min(box[1], y0);
      box[2] = std::max(box[2], x1), box[3] = std::max(box[3], y1);
    }
    for (int Y = y0; Y < y1; Y++) {
      int v = static_cast<int>((Y - top) * r.h / dh);
      if (v < 0 || v >= r.h) continue;
      for (int X = x0; X < x1; X++) {
        int u = static_cast<int>((X - left) * r.w / dw);
        if (u < 0 || u >= r.w) continue;
        uint32_t word = r.rgba[static_cast<size_t>(v) * r.w + u];
        if (word) pic[static_cast<size_t>(Y) * w + X] = word;
      }
    }
  }
  return pic;
}

struct Case {
  const char* what;
  const char* media;
  int stream;
  int width, height, stride;
  placement place;
  double font_scale;
  int rects_min;  // the stream must decode to pictures with this many rectangles at least
};

class BitmapTrack : public testing::TestWithParam<Case> {};

TEST_P(BitmapTrack, CompositeMatchesTheIndependentDecode) {
  const Case& c = GetParam();
  subs_stream in(c.media, c.stream);
  ASSERT_FALSE(in.packets.empty());
  const std::vector<decoded_sub> subs = decode(in, 720, 576);
  ASSERT_FALSE(subs.empty());
  size_t most = 0;
  for (const decoded_sub& d : subs) most = std::max(most, d.rects.size());
  EXPECT_GE(most, static_cast<size_t>(c.rects_min));

  znt_subtitles* s = subs_renderer();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(znt_subtitles_open_track(s, in.params(), 720, 576));
  if (c.place.w) znt_subtitles_place(s, c.place.x, c.place.y, c.place.w, c.place.h, c.place.source_w, c.place.source_h);
  if (c.font_scale != 1.0) znt_subtitles_scale(s, c.font_scale);
  in.feed_all(s);

  // Just after each start, half-way to the next, and just before it.
  std::vector<int64_t> times;
  for (const decoded_sub& d : subs) times.push_back(d.start_ms);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  std::vector<int64_t> at;
  for (size_t i = 0; i < times.size(); i++) {
    int64_t next = i + 1 < times.size() ? times[i + 1] : times[i] + 2000;
    at.insert(at.end(), {times[i], times[i] + 1, (times[i] + next) / 2, next - 1});
  }
  at.insert(at.begin(), times.front() - 1);

  subs_canvas canvas(c.width, c.height, c.stride);
  const decoded_sub* shown = nullptr;
  bool first = true;
  int drawn = 0, cleared = 0;
  for (int64_t ms : at) {
    SCOPED_TRACE(testing::Message() << c.what << " at " << ms << " ms");
    const decoded_sub* now = showing(subs, ms);
    int32_t box[4] = {-1, -1, -1, -1};
    int locks = canvas.locks;
    int result = znt_subtitles_composite(s, ms, &canvas.canvas, box);
    int want = !first && now == shown ? 0 : now ? 1 : 2;
    ASSERT_EQ(result, want);
    first = false;
    shown = now;
    EXPECT_EQ(canvas.locks, locks + (result == 1 ? 1 : 0)) << "pixels locked only to draw";
    if (result != 1) {
      EXPECT_EQ(box[0] | box[1] | box[2] | box[3], 0);
      cleared += result == 2;
      continue;
    }
    drawn++;
    int32_t want_box[4];
    std::vector<uint32_t> pic = expected_picture(*now, c.width, c.height, c.place, c.font_scale, want_box);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), std::vector<int32_t>(want_box, want_box + 4));
    int wrong = 0;
    for (int y = 0; y < c.height; y++)
      for (int x = 0; x < c.width; x++)
        if (canvas.at(x, y) != pic[static_cast<size_t>(y) * c.width + x] && wrong++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << canvas.at(x, y) << " not "
                        << pic[static_cast<size_t>(y) * c.width + x];
    EXPECT_EQ(wrong, 0);
    // The padding past each row's last pixel is cleared with the rows, never drawn into.
    for (int y = 0; y < c.height; y++)
      for (int o = 4 * c.width; o < c.stride; o++)
        ASSERT_EQ(canvas.pixels[static_cast<size_t>(y) * c.stride + o], 0) << "row " << y;
  }
  EXPECT_GE(drawn, 2);
  EXPECT_GE(cleared, 1);
  znt_subtitles_free(s);
}

// DVD 720x480, DVB 720x576 (no display definition, so the size the host
// assumes), PGS 1920x1080; bitmaps of the same shape, other shapes (boxed),
// placed into a video rectangle, font-scaled, with padded rows.
const Case kCases[] = {
    {"dvd fitted 1280x720 (pillar-boxed)", "subs.mkv", 4, 1280, 720, 1280 * 4, {}, 1.0, 1},
    {"dvd same size, padded rows", "subs.mkv", 4, 720, 480, 720 * 4 + 36, {}, 1.0, 1},
    {"dvd placed", "subs.mkv", 4, 1280, 720, 1280 * 4, {160, 0, 960, 720, 720, 480}, 1.0, 1},
    {"dvd placed, other source size: fitted", "subs.mkv", 4, 1280, 720, 1280 * 4, {160, 0, 960, 720, 640, 480}, 1.0, 1},
    {"dvb fitted 1280x720", "subs-dvb.ts", 1, 1280, 720, 1280 * 4, {}, 1.0, 1},
    {"dvb font scale 0.8", "subs-dvb.ts", 1, 1280, 720, 1280 * 4, {}, 0.8, 1},
    {"dvb placed in 1920x1080", "subs-dvb.ts", 1, 1920, 1080, 1920 * 4, {240, 0, 1440, 1080, 720, 576}, 1.0, 1},
    {"pgs 1280x720 (scaled down)", "subs-pgs.mkv", 0, 1280, 720, 1280 * 4, {}, 1.0, 2},
    {"pgs same size", "subs-pgs.mkv", 0, 1920, 1080, 1920 * 4, {}, 1.0, 2},
    {"pgs font scale 1.5, padded rows", "subs-pgs.mkv", 0, 1280, 720, 1280 * 4 + 64, {}, 1.5, 2},
    {"pgs placed partly below the bitmap: fitted upwards",
     "subs-pgs.mkv",
     0,
     1280,
     720,
     1280 * 4,
     {0, 200, 1280, 720, 1920, 1080},
     1.0,
     2},
    {"pgs letter-boxed 800x600", "subs-pgs.mkv", 0, 800, 600, 800 * 4, {}, 1.0, 2},
};

INSTANTIATE_TEST_SUITE_P(Files, BitmapTrack, testing::ValuesIn(kCases), [](const auto& p) {
  std::string name = p.param.what;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace
