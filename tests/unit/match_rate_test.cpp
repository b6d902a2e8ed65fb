// The presented rate (frame_rate.h) over made-up picture times, and the
// window's frame-rate requests (match_rate.h) of a raw decoder drawing into a
// memory window of the host stand-in, which records every call.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "host_window.h"
#include "video/video_internal.h"

namespace {

constexpr double k23976 = 24000.0 / 1001, k2997 = 30000.0 / 1001, k5994 = 60000.0 / 1001;

TEST(PresentedRate, SnapsToBroadcastAndFilmRatesWithinATenthOfAPercent) {
  const struct {
    double in, out;
  } cases[] = {{23.97, k23976}, {23.976, k23976},
               {24.02, 24},     {24.03, 24.03},
               {25.02, 25},     {24.98, 25},
               {24.97, 24.97},  {29.97, k2997},
               {30.02, 30},     {47.952, 48000.0 / 1001},
               {48, 48},        {50.05, 50},
               {59.94, k5994},  {60, 60},
               {100.1, 100},    {119.88, 120000.0 / 1001},
               {120, 120},      {12.5, 12.5},
               {15, 15},        {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(znt_rate_snap(c.in), c.out) << c.in;
}

// A stretch of pictures: `count` steps of `step` microseconds (times rounded
// to `round_us`, as a container stores them), each `jitter` microseconds off
// in turn, every `drop`-th picture missing, field pictures or in hurry mode.
struct Stretch {
  int count;
  double step;
  int round_us = 1;
  bool fields = false;
  bool hurry = false;
  int drop = 0;
  double jitter = 0;
  bool restart = false;  // a flush or a seek before it
  double jump = 0;       // microseconds skipped before it (a seek the host did not flush for)
};

// The settled rate after each picture, with the picture's time at each change.
struct Settled {
  std::vector<double> rates;
  std::vector<int64_t> at;
};

Settled feed(AVRational stream, const std::vector<Stretch>& stretches) {
  znt_rate_tracker r;
  znt_rate_init(&r, stream);
  Settled out;
  double t = 0;
  int n = 0;
  for (const Stretch& s : stretches) {
    if (s.restart) znt_rate_restart(&r);
    t += s.jump;
    znt_rate_hurry(&r, s.hurry);
    for (int i = 0; i < s.count; i++, n++) {
      t += s.step;
      if (s.drop && n % s.drop == 0) continue;
      double exact = t + (n % 2 ? s.jitter : -s.jitter);
      int64_t time = llround(exact / s.round_us) * s.round_us;
      znt_rate_picture(&r, time, s.fields);
      if (r.settled != (out.rates.empty() ? 0 : out.rates.back())) {
        out.rates.push_back(r.settled);
        out.at.push_back(time);
      }
    }
  }
  return out;
}

TEST(PresentedRate, FromTheStreamOrThePicturesTimes) {
  const double f23976 = 1e6 / k23976;
  const struct {
    const char* what;
    AVRational stream;
    std::vector<Stretch> stretches;
    std::vector<double> rates;
  } cases[] = {
      {"23.976 in milliseconds, the stream's rate", {24000, 1001}, {{200, f23976, 1000}}, {k23976}},
      {"23.976 in milliseconds, a rounded default duration", {1000, 41}, {{200, f23976, 1000}}, {k23976}},
      {"23.976 with no stream rate", {0, 1}, {{200, f23976, 1000}}, {k23976}},
      {"24 against a stream rate of 24", {24, 1}, {{100, 1e6 / 24, 1000}}, {24}},
      {"25 in 90 kHz ticks", {25, 1}, {{100, 40000, 11}}, {25}},
      {"29.97 in 90 kHz ticks, no stream rate", {0, 1}, {{200, 1e6 / k2997, 11}}, {k2997}},
      {"a stream rate of 29.97 written 2997/100", {2997, 100}, {{100, 1e6 / k2997, 11}}, {k2997}},
      {"59.94", {60000, 1001}, {{200, 1e6 / k5994, 11}}, {k5994}},
      {"field pictures of 25 frames a second", {25, 1}, {{200, 20000, 1, true}}, {50}},
      {"a stream said to be 50 whose frames come at 25", {50, 1}, {{200, 40000}}, {25}},
      {"15 a second, no table rate", {15, 1}, {{100, 1e6 / 15}}, {15}},
      {"a phone's 30 a second: jittered, one picture in 23 dropped",
       {2870, 100},
       {{300, 1e6 / 30, 1, false, false, 23, 400}},
       {30}},
      {"25p then 50p: one change", {25, 1}, {{150, 40000}, {150, 20000}}, {25, 50}},
      {"half a second of 50p inside 25p: no change", {25, 1}, {{150, 40000}, {25, 20000}, {150, 40000}}, {25}},
      {"a dropped picture now and then", {25, 1}, {{200, 40000, 1, false, false, 7}}, {25}},
      {"hurry mode skipping two pictures of three",
       {25, 1},
       {{50, 40000}, {150, 40000, 1, false, true, 0}, {50, 40000}},
       {25}},
      {"every other picture gone for good", {25, 1}, {{50, 40000}, {150, 80000}}, {25, 12.5}},
      {"fields, then hurry mode giving frames, then fields again",
       {25, 1},
       {{100, 20000, 1, true}, {100, 40000, 1, false, true}, {100, 20000, 1, true}},
       {50, 25, 50}},
      {"hurry mode giving frames for half a second",
       {25, 1},
       {{100, 20000, 1, true}, {12, 40000, 1, false, true}, {100, 20000, 1, true}},
       {50}},
      {"a flush and a seek on", {25, 1}, {{50, 40000}, {50, 40000, 1, false, false, 0, 0, true, 5e6}}, {25}},
      {"a seek without a flush, back and forth",
       {25, 1},
       {{50, 40000}, {50, 40000, 1, false, false, 0, 0, false, -3e6}, {50, 40000, 1, false, false, 0, 0, false, 9e6}},
       {25}},
      {"a seek into a 50p part", {25, 1}, {{50, 40000}, {100, 20000, 1, false, false, 0, 0, true, 5e6}}, {25, 50}},
  };
  for (const auto& c : cases) {
    Settled s = feed(c.stream, c.stretches);
    ASSERT_EQ(s.rates.size(), c.rates.size()) << c.what;
    for (size_t i = 0; i < s.rates.size(); i++) EXPECT_NEAR(s.rates[i], c.rates[i], c.rates[i] * 1e-4) << c.what;
  }
}

TEST(PresentedRate, KnownAtTheEighthStepWhenTheStreamAgreesAndAfterTwoSecondsOtherwise) {
  Settled agreed = feed({25, 1}, {{20, 40000}});
  ASSERT_EQ(agreed.at.size(), 1u);
  EXPECT_EQ(agreed.at[0], 9 * 40000) << "the ninth picture";
  Settled measured = feed({0, 1}, {{100, 40000}});
  ASSERT_EQ(measured.at.size(), 1u);
  EXPECT_EQ(measured.at[0], 40000 + ZNT_RATE_MEASURE_US);
  // The change comes when the new rate has held for a second past the first
  // steps of the run that begins at the last 25p picture.
  Settled join = feed({25, 1}, {{100, 40000}, {100, 20000}});
  ASSERT_EQ(join.at.size(), 2u);
  EXPECT_EQ(join.at[1], 100 * 40000 + ZNT_RATE_FIRST_STEPS * 20000 + ZNT_RATE_HOLD_US);
}

TEST(PresentedRate, TimelessPicturesChangeNothing) {
  znt_rate_tracker r;
  znt_rate_init(&r, {25, 1});
  for (int i = 0; i < 20; i++) znt_rate_picture(&r, i % 3 ? AV_NOPTS_VALUE : i * 40000, false);
  for (int i = 0; i < 20; i++) znt_rate_picture(&r, AV_NOPTS_VALUE, false);
  EXPECT_EQ(r.settled, 0) << "seven steps of 120 ms: not yet eight";
}

// A raw decoder of 4x2 pictures drawing into a memory window.
struct Shown {
  AVCodecParameters* par = avcodec_parameters_alloc();
  znt_video_codec* v = nullptr;
  ANativeWindow* window = host_memory_window(4, 2);
  uint8_t picture[12] = {};
  int64_t time = 0;

  explicit Shown(AVRational fps) {
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->format = AV_PIX_FMT_YUV420P;
    par->width = 4;
    par->height = 2;
    v = znt_video_open(par, fps);
    EXPECT_NE(v, nullptr);
    ANativeWindow_acquire(window);
    znt_video_attach(v, window, nullptr);
  }
  ~Shown() {
    znt_video_free(v);
    ANativeWindow_release(window);
    avcodec_parameters_free(&par);
  }
  // `count` pictures `step` apart, each drawn.
  void show(int count, int64_t step) {
    for (int i = 0; i < count; i++) {
      time += step;
      ASSERT_EQ(znt_video_send(v, picture, sizeof(picture), time, false), 0);
      int64_t meta[4];
      AVFrame* f = znt_video_receive(v, meta);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(znt_video_render(v, f), 1);
      av_frame_free(&f);
    }
  }
  std::string calls() const {
    std::string s;
    for (int i = 0; i < host_window_rate_calls(window); i++) {
      host_frame_rate_call c = host_window_rate_call(window, i);
      char one[64];
      snprintf(one, sizeof(one), "%s%.3f/%d/%d", s.empty() ? "" : " ", c.fps, c.compatibility, c.strategy);
      s += one;
    }
    return s;
  }
};

const znt_window_rate_calls kNone{}, kAndroid11{ANativeWindow_setFrameRate, nullptr},
    kAndroid12{ANativeWindow_setFrameRate, ANativeWindow_setFrameRateWithChangeStrategy};

TEST(MatchRate, TheLookupFindsWhatTheProcessHas) {
  EXPECT_EQ(znt_match_capability(znt_window_rate_lookup(RTLD_DEFAULT)), 2) << "the stand-in has both";
  // A library without them: as Android 10 and earlier.
  void* libm = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(libm, nullptr);
  znt_window_rate_calls none = znt_window_rate_lookup(libm);
  EXPECT_EQ(none.rate, nullptr);
  EXPECT_EQ(none.rate_strategy, nullptr);
  dlclose(libm);
  EXPECT_EQ(znt_match_capability(kAndroid11), 1);
  EXPECT_EQ(znt_match_capability({nullptr, ANativeWindow_setFrameRateWithChangeStrategy}), 0);
}

TEST(MatchRate, OffByDefaultAndWithoutThePlatformsCalls) {
  Shown off({25, 1});
  off.show(40, 40000);
  EXPECT_EQ(off.calls(), "") << "never asked: no call";
  EXPECT_FLOAT_EQ(znt_video_presented_rate(off.v), 25) << "the rate is known all the same";

  Shown absent({25, 1});
  EXPECT_EQ(znt_video_match_rate_with(absent.v, ZNT_MATCH_ALWAYS, kNone), 0);
  absent.show(40, 40000);
  EXPECT_EQ(absent.calls(), "");
  EXPECT_FLOAT_EQ(znt_video_presented_rate(absent.v), 25);
}

TEST(MatchRate, AskedOnceKnownAgainOnAChangeAndClearedWhenOffOrGivenUp) {
  const struct {
    const char* what;
    znt_window_rate_calls calls;
    int strategy;
    int result;
    const char* asked;
  } cases[] = {
      {"Android 12, always", kAndroid12, ZNT_MATCH_ALWAYS, 2, "25.000/1/1 50.000/1/1 0.000/1/1"},
      {"Android 12, seamless only", kAndroid12, ZNT_MATCH_SEAMLESS, 2, "25.000/1/0 50.000/1/0 0.000/1/0"},
      {"Android 11: the rate only", kAndroid11, ZNT_MATCH_ALWAYS, 1, "25.000/1/-1 50.000/1/-1 0.000/1/-1"},
  };
  for (const auto& c : cases) {
    Shown s({25, 1});
    EXPECT_EQ(znt_video_match_rate_with(s.v, c.strategy, c.calls), c.result) << c.what;
    s.show(150, 40000);
    s.show(400, 20000);
    EXPECT_FLOAT_EQ(znt_video_presented_rate(s.v), 50) << c.what;
    EXPECT_EQ(znt_video_match_rate_with(s.v, ZNT_MATCH_OFF, c.calls), c.result) << c.what;
    s.show(10, 20000);
    EXPECT_EQ(s.calls(), c.asked) << c.what;
  }

  Shown given_up({24, 1});
  znt_video_match_rate_with(given_up.v, ZNT_MATCH_ALWAYS, kAndroid12);
  given_up.show(20, 41667);
  znt_video_detach(given_up.v);
  EXPECT_EQ(given_up.calls(), "24.000/1/1 0.000/1/1") << "cleared before the window goes";

  Shown closed({24, 1});
  znt_video_match_rate_with(closed.v, ZNT_MATCH_ALWAYS, kAndroid12);
  closed.show(20, 41667);
  znt_video_free(closed.v);
  closed.v = nullptr;
  EXPECT_EQ(closed.calls(), "24.000/1/1 0.000/1/1") << "cleared when the decoder closes";

  Shown unknown({24, 1});
  EXPECT_EQ(znt_video_match_rate_with(unknown.v, 3, kAndroid12), -1);
  EXPECT_EQ(znt_video_match_rate_with(unknown.v, -1, kAndroid12), -1);
  unknown.show(20, 41667);
  EXPECT_EQ(unknown.calls(), "") << "an unknown strategy leaves matching off";
}

TEST(MatchRate, NotAskedAgainWithinFiveSecondsOfPictures) {
  Shown s({25, 1});
  znt_video_match_rate_with(s.v, ZNT_MATCH_ALWAYS, kAndroid12);
  s.show(10, 40000);   // 25 asked at the 9th picture, at 0.36 s
  s.show(100, 20000);  // 50 settled at 1.54 s, held back
  EXPECT_EQ(s.calls(), "25.000/1/1");
  s.show(200, 20000);  // past 5.36 s
  EXPECT_EQ(s.calls(), "25.000/1/1 50.000/1/1");
  EXPECT_EQ(znt_video_match_rate_with(s.v, ZNT_MATCH_SEAMLESS, kAndroid12), 2);
  s.show(1, 20000);
  EXPECT_EQ(s.calls(), "25.000/1/1 50.000/1/1 50.000/1/0") << "a new strategy asks again at once";
  // A window bound anew is asked at once.
  znt_video_detach(s.v);
  ANativeWindow_acquire(s.window);
  znt_video_attach(s.v, s.window, nullptr);
  s.show(1, 20000);
  EXPECT_EQ(s.calls(), "25.000/1/1 50.000/1/1 50.000/1/0 0.000/1/0 50.000/1/0");
}

}  // namespace
