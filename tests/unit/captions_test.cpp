// Closed captions: the pictures' cc_data handed out by the video decoder,
// the caption channels in it, and caption tracks fed with it, against
// FFmpeg's own reading of the same files (its ffmpeg program, the caption
// decoder behind the lavfi device's subcc output).
#include "subtitles/captions.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "subs_media.h"
#include "subtitles/subtitles_internal.h"
#include "video/captions.h"
#include "video/deinterlace.h"
#include "video/video.h"

namespace {

uint8_t odd(uint8_t v) { return static_cast<uint8_t>(v | (__builtin_parity(v) ? 0 : 0x80)); }

// A triplet of field 1 (type 0) or 2 (type 1) with both bytes given parity.
std::vector<uint8_t> pair608(int type, uint8_t hi, uint8_t lo) {
  return {static_cast<uint8_t>(0xFC | type), odd(hi), odd(lo)};
}

TEST(CcData, ChannelOfEachPair) {
  znt_cc_state st{};
  struct step {
    std::vector<uint8_t> t;
    int channel;
  };
  const step steps[] = {
      {pair608(0, 'A', 'B'), 1},        // before any control code: the first data channel
      {pair608(0, 0x1C, 0x20), 2},      // channel 2's resume caption loading
      {pair608(0, 'C', 'D'), 2},        // characters follow the last control code
      {pair608(1, 'E', 'F'), 3},        // the other field keeps its own
      {pair608(1, 0x1D, 0x2C), 4},      // field 2, channel 2
      {pair608(1, 0x01, 0x03), 0},      // an XDS packet starts
      {pair608(1, 'X', 'Y'), 0},        // its data is no caption
      {pair608(1, 0x0F, 0x1D), 0},      // its end
      {pair608(1, 'Z', 'Z'), 0},        // still no caption until a control code
      {pair608(1, 0x15, 0x2F), 3},      // channel 1 of field 2
      {pair608(0, 0x14, 0x2C), 1},      // field 1 back to channel 1
      {pair608(0, 0, 0), 0},            // padding
      {{0xFC, odd('A'), 'B'}, 0},       // second byte with bad parity: dropped
      {{0xFC, 'A', odd('B')}, 1},       // first byte with bad parity: a solid block
      {{0xF8, odd('A'), odd('B')}, 0},  // not valid
      {{0xFF, 0x41, 0x21}, 0},          // CEA-708
      {{0xFC, odd(0x1C), 'B'}, 0},      // a control code whose second byte is bad names nothing
      {pair608(0, 'G', 'H'), 1},
  };
  for (size_t i = 0; i < std::size(steps); i++)
    EXPECT_EQ(znt_cc_channel(&st, steps[i].t.data()), steps[i].channel) << i;

  const uint8_t dtvcc[][3] = {
      {0xFF, 0x41, 0x21}, {0xFE, 0x00, 0x01}, {0xFA, 0x00, 0x00}, {0xFE, 0x00, 0x00}, {0xFB, 0x41, 0x21}};
  const bool is_dtvcc[] = {true, true, false, false, false};
  for (size_t i = 0; i < std::size(dtvcc); i++) EXPECT_EQ(znt_cc_dtvcc(dtvcc[i]), is_dtvcc[i]) << i;
}

TEST(CcData, SelectKeepsOneChannelAsTheFirstOfItsField) {
  std::vector<uint8_t> in;
  for (auto t : {pair608(0, 0x14, 0x20), pair608(0, 'A', 'B'), pair608(1, 0x15, 0x20), pair608(0, 0x1C, 0x20),
                 pair608(0, 0x19, 0x37), pair608(0, 'C', 0), pair608(0, 0, 0), pair608(0, 0x14, 0x2F)})
    in.insert(in.end(), t.begin(), t.end());
  znt_cc_state st{};
  std::vector<uint8_t> out(in.size());
  const size_t n = znt_cc_select(&st, 2, in.data(), in.size(), out.data());
  out.resize(n);
  std::vector<uint8_t> want;
  for (auto t : {pair608(0, 0x14, 0x20), pair608(0, 0x11, 0x37), pair608(0, 'C', 0)})
    want.insert(want.end(), t.begin(), t.end());
  EXPECT_EQ(out, want);
  // In place, as the track filters.
  st = znt_cc_state{};
  EXPECT_EQ(znt_cc_select(&st, 1, in.data(), in.size(), in.data()), 9u);
  EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 3), pair608(0, 0x14, 0x20));
  EXPECT_EQ(std::vector<uint8_t>(in.begin() + 6, in.begin() + 9), pair608(0, 0x14, 0x2F));
}

struct picture_captions {
  int64_t time_us;
  std::vector<uint8_t> data;
};

struct decoded {
  std::vector<picture_captions> pictures;  // in the order the decoder gave them
  std::vector<std::vector<int64_t>> meta;
  int services = 0;
};

// Every picture of the file's video stream through the engine's decoder, as
// the host drives it, with caption export on or off and the deinterlacer in
// the given mode.
decoded decode_video(const char* media, bool captions, int deinterlace = ZNT_DEINTERLACE_OFF) {
  decoded out;
  test_demuxer demuxer(media);
  znt_demuxer* d = demuxer.d;
  EXPECT_EQ(znt_demuxer_open(d, media), 0) << media;
  int video = -1;
  const int streams = static_cast<int>(znt_demuxer_format(d)->nb_streams);
  for (int i = 0; i < streams; i++)
    if (znt_stream_params(d, i)->codec_type == AVMEDIA_TYPE_VIDEO && video < 0) video = i;
  EXPECT_GE(video, 0);
  for (int i = 0; i < streams; i++) znt_demuxer_select(d, i, i == video);
  znt_video_codec* v = znt_video_open(znt_stream_params(d, video));
  EXPECT_NE(v, nullptr);
  if (!v) return out;
  if (captions) znt_video_captions(v, true);
  EXPECT_EQ(znt_video_deinterlace(v, deinterlace), 0);
  std::vector<uint8_t> buf(1 << 20), cc(8192);
  int64_t info[5];
  bool draining = false;
  for (;;) {
    int r = 0;
    if (!draining) {
      r = znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info);
      EXPECT_GE(r, 0);
      if (r <= 0) draining = true;
    }
    int sent;
    while ((sent = znt_video_send(v, buf.data(), draining ? 0 : r, draining ? 0 : info[1], false)) == 1) {
      int64_t meta[4];
      while (AVFrame* f = znt_video_receive(v, meta)) {
        int64_t cc_info[2];
        int n = znt_video_caption_data(v, f, cc.data(), static_cast<int>(cc.size()), cc_info);
        EXPECT_GE(n, 0);
        if (n > 0) {
          EXPECT_EQ(cc_info[0], meta[0]);
          EXPECT_EQ(cc_info[1], n);
          out.pictures.push_back({cc_info[0], std::vector<uint8_t>(cc.begin(), cc.begin() + n)});
        }
        out.meta.push_back(std::vector<int64_t>(meta, meta + 4));
        av_frame_free(&f);
      }
    }
    EXPECT_EQ(sent, 0);
    int64_t meta[4];
    while (AVFrame* f = znt_video_receive(v, meta)) {
      int64_t cc_info[2];
      int n = znt_video_caption_data(v, f, cc.data(), static_cast<int>(cc.size()), cc_info);
      if (n > 0) out.pictures.push_back({cc_info[0], std::vector<uint8_t>(cc.begin(), cc.begin() + n)});
      out.meta.push_back(std::vector<int64_t>(meta, meta + 4));
      av_frame_free(&f);
    }
    if (draining) break;
  }
  out.services = znt_video_caption_services(v);
  znt_video_free(v);
  return out;
}

TEST(CaptionExport, OffUnlessAskedAndThePicturesStayTheSame) {
  decoded off = decode_video("captions-h264.ts", false);
  decoded on = decode_video("captions-h264.ts", true);
  EXPECT_TRUE(off.pictures.empty());
  EXPECT_EQ(off.services, 0);
  EXPECT_EQ(off.meta, on.meta);
  ASSERT_EQ(on.pictures.size(), 270u);
  // Presentation order, every picture's data: two 608 pairs and a 708 one.
  for (size_t i = 0; i < on.pictures.size(); i++) {
    EXPECT_EQ(on.pictures[i].data.size(), 9u);
    if (i) {
      EXPECT_GT(on.pictures[i].time_us, on.pictures[i - 1].time_us);
    }
  }
}

TEST(CaptionExport, ServicesOfEachStream) {
  const struct {
    const char* media;
    int services;
  } cases[] = {{"captions-h264.ts", ZNT_CC_CC1 | ZNT_CC_CC3},
               {"captions-h264.mp4", ZNT_CC_CC1 | ZNT_CC_CC3},
               {"captions-mpeg2.ts", ZNT_CC_CC1 | ZNT_CC_CC3},
               {"captions-708.ts", ZNT_CC_DTVCC},
               {"h264.ts", 0}};
  for (const auto& c : cases) EXPECT_EQ(decode_video(c.media, true).services, c.services) << c.media;
}

// A picture's caption data through a frame handle shared by two frames (a
// deinterlacer's two fields of one picture): handed out once. A buffer too
// small says how much is needed and hands nothing out.
TEST(CaptionExport, SameDataOnceAndRoomAsked) {
  test_demuxer demuxer("captions-mpeg2.ts");
  znt_demuxer* d = demuxer.d;
  ASSERT_EQ(znt_demuxer_open(d, "captions-mpeg2.ts"), 0);
  znt_video_codec* v = znt_video_open(znt_stream_params(d, 0));
  ASSERT_NE(v, nullptr);
  znt_video_captions(v, true);
  std::vector<uint8_t> buf(1 << 20);
  int64_t info[5], meta[4];
  AVFrame* f = nullptr;
  while (!f) {
    int r = znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info);
    ASSERT_GT(r, 0);
    if (info[0] == 0) {
      ASSERT_NE(znt_video_send(v, buf.data(), r, info[1], false), -1);
    }
    f = znt_video_receive(v, meta);
  }
  AVFrame* twin = av_frame_clone(f);
  uint8_t cc[16];
  int64_t cc_info[2] = {-7, -7};
  EXPECT_EQ(znt_video_caption_data(v, f, cc, 8, cc_info), -1);
  EXPECT_EQ(cc_info[1], 9);
  EXPECT_EQ(znt_video_caption_data(v, f, cc, sizeof(cc), cc_info), 9);
  EXPECT_EQ(cc_info[0], meta[0]);
  EXPECT_EQ(znt_video_caption_data(v, twin, cc, sizeof(cc), cc_info), 0);
  // A flush starts over: the same data again is new data.
  znt_video_flush(v);
  EXPECT_EQ(znt_video_caption_data(v, twin, cc, sizeof(cc), cc_info), 9);
  znt_video_captions(v, false);
  EXPECT_EQ(znt_video_caption_data(v, f, cc, sizeof(cc), cc_info), 0);
  av_frame_free(&twin);
  av_frame_free(&f);
  znt_video_free(v);
}

struct shown_event {
  std::string text;
};

// The texts of the track's events showing at `t_ms`, in order.
std::vector<std::string> showing(const znt_subtitles* s, int64_t t_ms) {
  std::vector<std::string> out;
  const ASS_Track* t = s->track;
  for (int i = 0; t && i < t->n_events; i++) {
    const ASS_Event& e = t->events[i];
    if (e.Start <= t_ms && t_ms - e.Start < e.Duration) out.push_back(e.Text);
  }
  return out;
}

void feed(znt_subtitles* s, const std::vector<picture_captions>& pictures, int64_t from_us = INT64_MIN,
          int64_t to_us = INT64_MAX) {
  for (const picture_captions& p : pictures)
    if (p.time_us >= from_us && p.time_us < to_us)
      znt_subtitles_feed_captions(s, p.data.data(), static_cast<int32_t>(p.data.size()), p.time_us);
}

// FFmpeg's own reading of a file's captions in one field: its ffmpeg
// program, the movie source's subcc output decoded by its caption decoder,
// written as an ASS script. Empty when there is no reference program.
std::vector<subs_event> ffmpeg_reading(const char* media, int field, bool real_time) {
  const std::string path = test_media(media);
  EXPECT_EQ(path.find_first_of(":,[];'\\\" "), std::string::npos) << path;
  return ffmpeg_ass_events("-loglevel error -data_field " + std::to_string(field) +
                           (real_time ? " -real_time 1 -real_time_latency_msec 0" : "") +
                           " -f lavfi -i 'movie=" + path + "[out+subcc]' -map 0:1 -c:s ass -f ass -");
}

znt_subtitles* new_renderer() { return znt_subtitles_create(subs_detail::kDefaultFont, subs_detail::kDefaultFamily); }

// The engine's caption screens are FFmpeg's: its real-time reading (every
// change of the screen as it happens, the engine's own options) gives the
// same texts at the same places in the same order. Their times are the
// pictures': FFmpeg's default reading (each screen whole, from when it was
// begun to when it went) ends each of those screens when the engine does,
// and starts a pop-on caption when the engine shows it; where it shows
// nothing, nothing shows. (A roll-up screen rolled by a last carriage
// return with nothing written after it is in the default reading only: the
// real-time decoder shows a roll with the next character.)
TEST(CaptionTrack, SameScreensAsFfmpegReads) {
  if (!*ZNT_FFMPEG_REFERENCE) GTEST_SKIP() << "no reference ffmpeg program in this build";
  for (const char* media : {"captions-h264.ts", "captions-h264.mp4", "captions-mpeg2.ts"}) {
    const decoded in = decode_video(media, true);
    for (int channel : {1, 3}) {
      SCOPED_TRACE(std::string(media) + " CC" + std::to_string(channel));
      const int field = channel == 1 ? 0 : 1;
      // libass keeps an event's text without the spaces that end it.
      std::vector<std::string> screens;
      for (subs_event e : ffmpeg_reading(media, field, true)) {
        while (!e.text.empty() && e.text.back() == ' ') e.text.pop_back();
        if (!e.text.empty()) screens.push_back(e.text);
      }
      const std::vector<subs_event> ref = ffmpeg_reading(media, field, false);
      ASSERT_EQ(ref.size(), channel == 1 ? 6u : 1u);
      znt_subtitles* s = new_renderer();
      ASSERT_TRUE(znt_subtitles_open_captions(s, channel, nullptr, nullptr));
      feed(s, in.pictures);
      std::vector<std::string> engine;
      for (int i = 0; i < s->track->n_events; i++) engine.push_back(s->track->events[i].Text);
      EXPECT_EQ(engine, screens);
      int compared = 0;
      for (const subs_event& e : ref) {
        if (std::find(screens.begin(), screens.end(), e.text) == screens.end()) continue;
        // The script's times are centiseconds: 15 ms before the end is still
        // after the screen's last character (a picture before its end).
        EXPECT_EQ(showing(s, e.end_ms - 15), std::vector<std::string>{e.text}) << e.start_ms << "-" << e.end_ms;
        compared++;
      }
      EXPECT_EQ(compared, channel == 1 ? 5 : 1);
      // The pop-on captions: shown from their start to their end.
      EXPECT_EQ(showing(s, ref[0].start_ms), std::vector<std::string>{ref[0].text});
      EXPECT_TRUE(showing(s, ref[0].start_ms - 1).empty());
      EXPECT_TRUE(showing(s, ref[0].end_ms).empty());
      EXPECT_TRUE(showing(s, ref.back().end_ms).empty());
      znt_subtitles_free(s);
    }
  }
}

TEST(CaptionTrack, TheTextsAndPlacesOfTheStreams) {
  const decoded in = decode_video("captions-h264.ts", true);
  znt_subtitles* s = new_renderer();
  ASSERT_TRUE(znt_subtitles_open_captions(s, 1, nullptr, nullptr));
  feed(s, in.pictures);
  EXPECT_EQ(showing(s, 1000),
            std::vector<std::string>{"{\\an7}{\\pos(38,228)}POP-ON LINE ONE\\N{\\an7}{\\pos(76,243)}♪ MUSIC ♪"});
  EXPECT_TRUE(showing(s, 999).empty());
  EXPECT_TRUE(showing(s, 2600).empty());
  EXPECT_EQ(showing(s, 6400), std::vector<std::string>{"{\\an7}{\\pos(48,44)}{\\i1}PAINT-ON TOP"});
  ASSERT_TRUE(znt_subtitles_open_captions(s, 3, nullptr, nullptr));
  EXPECT_EQ(s->track->n_events, 0);
  feed(s, in.pictures);
  EXPECT_EQ(showing(s, 2000), std::vector<std::string>{"{\\an7}{\\pos(38,213)}FIELD TWO CAPTION"});
  // CC2 and CC4 carry nothing here.
  for (int channel : {2, 4}) {
    ASSERT_TRUE(znt_subtitles_open_captions(s, channel, nullptr, nullptr));
    feed(s, in.pictures);
    EXPECT_EQ(s->track->n_events, 0) << channel;
  }
  znt_subtitles_free(s);
}

// Deinterlaced pictures carry the caption data of the pictures they come
// from: bwdif takes each frame's cc_data and gives it out again spread over
// its output at the output's rate (CEA-708's cc_count for that rate, the
// 608 pairs in order, padding to fill), so a picture per field halves each
// picture's share and hands out no pair twice. The screens are those of the
// frames as decoded, within a frame's time.
TEST(CaptionTrack, DeinterlacedPicturesCarryTheSameCaptions) {
  const decoded plain = decode_video("captions-interlaced.ts", true);
  ASSERT_EQ(plain.pictures.size(), 270u);
  auto pairs_608 = [](const decoded& d) {
    int n = 0;
    for (const picture_captions& p : d.pictures)
      for (size_t i = 0; i + 3 <= p.data.size(); i += 3)
        if ((p.data[i] & 0x06) == 0x04 && ((p.data[i + 1] | p.data[i + 2]) & 0x7F)) n++;
    return n;
  };
  struct screen {
    std::string text;
    int64_t start_ms;
  };
  auto screens = [](const decoded& d, int channel) {
    std::vector<screen> out;
    znt_subtitles* s = new_renderer();
    EXPECT_TRUE(znt_subtitles_open_captions(s, channel, nullptr, nullptr));
    feed(s, d.pictures);
    for (int i = 0; i < s->track->n_events; i++) out.push_back({s->track->events[i].Text, s->track->events[i].Start});
    znt_subtitles_free(s);
    return out;
  };
  const struct {
    int mode;
    size_t pictures;
  } cases[] = {{ZNT_DEINTERLACE_FRAME, 270}, {ZNT_DEINTERLACE_FIELD, 540}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const decoded d = decode_video("captions-interlaced.ts", true, c.mode);
    EXPECT_EQ(d.meta.size(), c.pictures);
    EXPECT_EQ(d.pictures.size(), c.pictures);
    EXPECT_EQ(pairs_608(d), pairs_608(plain));
    EXPECT_EQ(d.services, plain.services);
    for (int channel : {1, 3}) {
      const std::vector<screen> want = screens(plain, channel), got = screens(d, channel);
      ASSERT_EQ(got.size(), want.size()) << channel;
      ASSERT_FALSE(want.empty());
      for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].text, want[i].text) << channel << " " << i;
        EXPECT_LE(std::abs(got[i].start_ms - want[i].start_ms), 34) << channel << " " << i;
      }
    }
  }
}

// The second data channel of a field, interleaved with the first as
// broadcasters send them: each caption track shows its own.
TEST(CaptionTrack, SecondChannelOfAField) {
  std::vector<picture_captions> pictures;
  auto add = [&](int type, uint8_t hi, uint8_t lo) {
    pictures.push_back({static_cast<int64_t>(pictures.size()) * 33333, pair608(type, hi, lo)});
  };
  for (int type : {0, 1}) {
    const uint8_t misc1 = type ? 0x15 : 0x14, misc2 = type ? 0x1D : 0x1C;
    for (uint8_t code : {uint8_t(0x20), uint8_t(0x20)}) add(type, misc1, code);  // RCL
    add(type, 0x14, 0x40);                                                       // row 14
    add(type, 'O', 'N');
    add(type, 'E', 0);
    for (uint8_t code : {uint8_t(0x20), uint8_t(0x20)}) add(type, misc2, code);
    add(type, 0x1C, 0x60);  // row 15, channel 2
    add(type, 'T', 'W');
    add(type, 'O', 0);
    add(type, misc1, 0x2F);  // EOC
    add(type, misc2, 0x2F);
  }
  const struct {
    int channel;
    const char* text;
  } cases[] = {{1, "{\\an7}{\\pos(38,228)}ONE"},
               {2, "{\\an7}{\\pos(38,243)}TWO"},
               {3, "{\\an7}{\\pos(38,228)}ONE"},
               {4, "{\\an7}{\\pos(38,243)}TWO"}};
  znt_subtitles* s = new_renderer();
  for (const auto& c : cases) {
    ASSERT_TRUE(znt_subtitles_open_captions(s, c.channel, nullptr, nullptr));
    feed(s, pictures);
    EXPECT_EQ(showing(s, 10000), std::vector<std::string>{c.text}) << c.channel;
  }
  EXPECT_FALSE(znt_subtitles_open_captions(s, 0, nullptr, nullptr));
  EXPECT_FALSE(znt_subtitles_open_captions(s, 5, nullptr, nullptr));
  EXPECT_EQ(s->track, nullptr);
  znt_subtitles_free(s);
}

// After a flush (a seek) nothing of the old position stays: no caption, no
// half-written line, no channel state.
TEST(CaptionTrack, FlushLeavesNothing) {
  const decoded in = decode_video("captions-h264.ts", true);
  znt_subtitles* s = new_renderer();
  ASSERT_TRUE(znt_subtitles_open_captions(s, 1, nullptr, nullptr));
  feed(s, in.pictures, INT64_MIN, 3150000);  // into the first roll-up line
  EXPECT_FALSE(showing(s, 3150).empty());
  znt_subtitles_flush(s);
  EXPECT_EQ(s->track->n_events, 0);
  feed(s, in.pictures, 3150000, 3400000);  // the rest of that line and its carriage return
  EXPECT_TRUE(showing(s, 3400).empty() || showing(s, 3400)[0].find("ROLL-UP FIRST") == std::string::npos);
  feed(s, in.pictures, 3400000);
  EXPECT_EQ(showing(s, 6400), std::vector<std::string>{"{\\an7}{\\pos(48,44)}{\\i1}PAINT-ON TOP"});
  // Closing ends the caption track; a text track's feed is not a caption's.
  znt_subtitles_close_track(s);
  EXPECT_EQ(s->caption.channel, 0);
  feed(s, in.pictures);
  EXPECT_EQ(s->track, nullptr);
  znt_subtitles_free(s);
}

// Old captions go: a track fed for a long time keeps only those of the last
// half minute or so.
TEST(CaptionTrack, ReplacedCaptionsArePruned) {
  znt_subtitles* s = new_renderer();
  ASSERT_TRUE(znt_subtitles_open_captions(s, 1, nullptr, nullptr));
  std::vector<uint8_t> rdc = pair608(0, 0x14, 0x29), row = pair608(0, 0x14, 0x60);
  znt_subtitles_feed_captions(s, rdc.data(), 3, 0);
  znt_subtitles_feed_captions(s, row.data(), 3, 33333);
  for (int i = 0; i < 20000; i++) {
    std::vector<uint8_t> c = pair608(0, static_cast<uint8_t>('A' + i % 26), 0);
    if (i % 30 == 0) c = pair608(0, 0x14, i % 60 ? 0x2C : 0x2D);
    znt_subtitles_feed_captions(s, c.data(), 3, (i + 2) * int64_t{33333});
  }
  EXPECT_LT(s->track->n_events, 2000);
  EXPECT_EQ(showing(s, 20001 * int64_t{33333} / 1000).size(), 1u);
  // Many updates at one time (a picture's data full of them, or times that
  // stand still or go back): only the last stays.
  std::vector<uint8_t> burst;
  for (int i = 0; i < 100; i++)
    for (auto t : {pair608(0, 0x14, 0x2C), pair608(0, static_cast<uint8_t>('A' + i % 26), 'B')})
      burst.insert(burst.end(), t.begin(), t.end());
  for (int64_t t : {int64_t{0}, int64_t{0}, int64_t{-5000000}, int64_t{-5000000}})
    znt_subtitles_feed_captions(s, burst.data(), static_cast<int32_t>(burst.size()), t);
  EXPECT_EQ(s->track->n_events, 1);
  znt_subtitles_free(s);
}

// The caption grid composited into a bitmap: the lines in their rows, in
// the caption font or the default one.
// Italic captions written a character pair at a time (paint-on): every
// update is a new event with the same italic tags, which open the same two
// faces; counted once, they never make the renderer set its fonts up again
// (which empties libass's caches).
TEST(CaptionTrack, ItalicUpdatesCountTheirFacesOnce) {
  std::vector<picture_captions> pictures;
  auto add = [&](uint8_t hi, uint8_t lo) {
    pictures.push_back({static_cast<int64_t>(pictures.size()) * 33333, pair608(0, hi, lo)});
  };
  for (int twice = 0; twice < 2; twice++) add(0x14, 0x29);  // resume direct captioning
  for (uint8_t row : {uint8_t(0x40), uint8_t(0x60)}) {      // rows 1 and 2
    for (int twice = 0; twice < 2; twice++) add(0x11, row);
    for (int twice = 0; twice < 2; twice++) add(0x11, 0x2E);  // italics
    for (char c = 'A'; c < 'A' + 30; c += 2) add(static_cast<uint8_t>(c), static_cast<uint8_t>(c + 1));
  }
  znt_subtitles* s = new_renderer();
  ASSERT_TRUE(znt_subtitles_open_captions(s, 1, nullptr, nullptr));
  subs_canvas c(640, 360, 640 * 4);
  int32_t box[4];
  int drawn = 0;
  for (const picture_captions& p : pictures) {
    znt_subtitles_feed_captions(s, p.data.data(), static_cast<int32_t>(p.data.size()), p.time_us);
    drawn += znt_subtitles_composite(s, p.time_us / 1000, &c.canvas, box) == 1;
    ASSERT_LE(s->font_event_count, 1);
    ASSERT_LE(s->font_faces, 3) << "the style's face and the two the tags name";
  }
  EXPECT_GE(drawn, 30);
  const std::vector<std::string> shown = showing(s, pictures.back().time_us / 1000);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("{\\i1}"), std::string::npos) << shown[0];
  znt_subtitles_free(s);
}

TEST(CaptionTrack, Composite) {
  const decoded in = decode_video("captions-h264.ts", true);
  for (bool mono : {false, true}) {
    znt_subtitles* s = new_renderer();
    const char* font = mono ? "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf" : nullptr;
    ASSERT_TRUE(znt_subtitles_open_captions(s, 1, font, mono ? "DejaVu Sans Mono" : nullptr));
    feed(s, in.pictures);
    subs_canvas c(640, 360, 640 * 4);
    znt_subtitles_place(s, 80, 0, 480, 360, 320, 240);
    int32_t box[4];
    EXPECT_EQ(znt_subtitles_composite(s, 6400, &c.canvas, box), 1);
    // Row 2, inside the 4:3 picture.
    EXPECT_GE(box[0], 80);
    EXPECT_LT(box[3], 90);
    EXPECT_EQ(znt_subtitles_composite(s, 6400, &c.canvas, box), 0);
    EXPECT_EQ(znt_subtitles_composite(s, 2600, &c.canvas, box), 2);
    EXPECT_EQ(znt_subtitles_composite(s, 1500, &c.canvas, box), 1);
    // Rows 14 and 15, in the lower half.
    EXPECT_GE(box[0], 80);
    EXPECT_LE(box[2], 560);
    EXPECT_GT(box[1], 230);
    EXPECT_LT(box[3], 360);
    if (const char* dir = getenv("ZNT_CAPTION_PNG_DIR")) {
      for (int64_t t : {1500, 3500, 4000, 6400}) {
        znt_subtitles_composite(s, t, &c.canvas, box);
        std::string path = std::string(dir) + (mono ? "/mono-" : "/default-") + std::to_string(t) + ".rgba";
        if (FILE* f = fopen(path.c_str(), "wb")) {
          fwrite(c.pixels.data(), 1, c.pixels.size(), f);
          fclose(f);
        }
      }
    }
    znt_subtitles_free(s);
  }
  znt_subtitles* s = new_renderer();
  EXPECT_FALSE(znt_subtitles_open_captions(s, 1, "/nonexistent.ttf", "Mono"));
  EXPECT_FALSE(znt_subtitles_open_captions(s, 1, "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf", "A,B"));
  EXPECT_EQ(s->track, nullptr);
  znt_subtitles_free(s);
}

}  // namespace
