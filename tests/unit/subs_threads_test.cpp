// Packets of a whole file fed on one thread while another thread composites
// all the time: the instance's lock keeps libass, the decoder and the entry
// list consistent (the sanitizer build, ZNT_SANITIZE=1, checks the memory
// side), and the final picture is the one a run on a single thread draws.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "subs_media.h"

namespace {

struct Case {
  const char* media;
  int stream;
  int64_t final_ms;  // a time at which something is shown
};

const Case kCases[] = {
    {"subs-text.mkv", 0, 5600},  // ASS, the wrapped line
    {"subs-text.mkv", 1, 1600},  // SubRip, styled
    {"subs.mkv", 4, 3200},       // DVD
    {"subs-dvb.ts", 1, 1000},    // DVB
    {"subs-pgs.mkv", 0, 2500},   // PGS, two objects
};

constexpr int kWidth = 960, kHeight = 540;

znt_subtitles* open_track(const subs_stream& in) {
  znt_subtitles* s = subs_renderer();
  EXPECT_NE(s, nullptr);
  if (!s) return nullptr;
  in.add_fonts(s);
  EXPECT_TRUE(znt_subtitles_open_track(s, in.params(), 720, 576));
  return s;
}

TEST(SubtitleThreads, FeedingWhileCompositingEndsOnTheOneThreadPicture) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.media << " stream " << c.stream);
    subs_stream in(c.media, c.stream);
    ASSERT_FALSE(in.packets.empty());

    znt_subtitles* alone = open_track(in);
    ASSERT_NE(alone, nullptr);
    in.feed_all(alone);
    subs_canvas reference(kWidth, kHeight, kWidth * 4);
    int32_t box[4];
    ASSERT_EQ(znt_subtitles_composite(alone, c.final_ms, &reference.canvas, box), 1);
    znt_subtitles_free(alone);

    znt_subtitles* s = open_track(in);
    ASSERT_NE(s, nullptr);
    std::atomic<bool> fed{false};
    std::atomic<int> composites{0};
    std::thread feeder([&] {
      // Each packet waits for a composite to have begun since the last one,
      // so the two threads interleave even on a busy machine.
      for (const subs_packet& p : in.packets) {
        for (int seen = composites; composites == seen;) std::this_thread::yield();
        znt_subtitles_feed(s, p.data.data(), static_cast<int32_t>(p.data.size()), p.pts_us, p.duration_us);
      }
      fed = true;
    });
    subs_canvas canvas(kWidth, kHeight, kWidth * 4);
    int64_t t = 0;
    while (!fed) {
      // Sweep the whole file's times, so entries are drawn, replaced and cleared.
      t = (t + 173) % (c.final_ms + 2000);
      composites++;
      int r = znt_subtitles_composite(s, t, &canvas.canvas, box);
      EXPECT_GE(r, 0);
      EXPECT_LE(r, 2);
    }
    feeder.join();
    EXPECT_GE(composites, static_cast<int>(in.packets.size()));
    // A 0 here means the bitmap already holds this very picture.
    int r = znt_subtitles_composite(s, c.final_ms, &canvas.canvas, box);
    EXPECT_NE(r, 2);
    EXPECT_TRUE(canvas.pixels == reference.pixels) << "the final picture differs from the one-thread run";
    znt_subtitles_free(s);
  }
}

}  // namespace
