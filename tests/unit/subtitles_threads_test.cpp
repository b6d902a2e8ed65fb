// A Subtitles instance fed on one thread while another composites, places
// and scales, as the host does: every method takes the instance's lock, so
// nothing may race (the ThreadSanitizer build runs this, tests/fuzz/README.md) and the
// composites keep giving whole pictures.
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "subtitles/subtitles.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

struct Pixels {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(320 * 4 * 180);
  static uint8_t* lock(void* host) { return static_cast<Pixels*>(host)->bytes.data(); }
  static void unlock(void*) {}
};

TEST(SubtitlesThreads, FeedWhileCompositing) {
  for (AVCodecID codec : {AV_CODEC_ID_SUBRIP, AV_CODEC_ID_DVD_SUBTITLE}) {
    SCOPED_TRACE(avcodec_get_name(codec));
    znt_subtitles* s = znt_subtitles_create(kFont, "Noto Sans");
    ASSERT_NE(s, nullptr);
    znt_subtitles_fonts_ready(s, kFont, "Noto Sans");
    AVCodecParameters* par = avcodec_parameters_alloc();
    par->codec_type = AVMEDIA_TYPE_SUBTITLE;
    par->codec_id = codec;
    ASSERT_TRUE(znt_subtitles_open_track(s, par, 720, 576));

    std::atomic<bool> done{false};
    std::thread feeder([&] {
      char text[32];
      for (int i = 0; i < 300; i++) {
        // Text lines for SubRip; for DVD, bytes its decoder refuses, which
        // still go through intake under the lock.
        int n = snprintf(text, sizeof text, "line %d", i);
        znt_subtitles_feed(s, reinterpret_cast<const uint8_t*>(text), n, i * int64_t{50000}, 400000);
        if (i % 100 == 49) znt_subtitles_flush(s);
      }
      done = true;
    });
    Pixels p;
    znt_canvas c{320, 180, 320 * 4, Pixels::lock, Pixels::unlock, &p};
    int drawn = 0;
    for (int64_t now = 0; !done || now < 16000; now += 7) {
      int32_t box[4];
      if (znt_subtitles_composite(s, now % 16000, &c, box) == 1) drawn++;
      if (now % 700 == 0) znt_subtitles_place(s, 0, 0, 320, 180, 720, 576);
      if (now % 910 == 0) znt_subtitles_scale(s, 1.0 + (now % 3) * 0.25);
    }
    feeder.join();
    // What the last flush left is drawn once the feeding is over.
    for (int64_t now = 0; now < 16000; now += 50) {
      int32_t box[4];
      if (znt_subtitles_composite(s, now, &c, box) == 1) drawn++;
    }
    if (codec == AV_CODEC_ID_SUBRIP) {
      EXPECT_GT(drawn, 0);
    }
    znt_subtitles_free(s);
    avcodec_parameters_free(&par);
  }
}

}  // namespace
