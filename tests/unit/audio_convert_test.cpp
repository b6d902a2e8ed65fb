// The audio decoder's conversion: the output layout rule, and frames made
// here (no decoder) pushed through the resampler the record builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_internal.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

std::string describe(const AVChannelLayout& l) {
  char text[128] = {0};
  av_channel_layout_describe(&l, text, sizeof text);
  return text;
}

AVChannelLayout layout(const char* name) {
  AVChannelLayout l{};
  EXPECT_EQ(av_channel_layout_from_string(&l, name), 0) << name;
  return l;
}

AVChannelLayout unspecified(int channels) {
  AVChannelLayout l{};
  l.order = AV_CHANNEL_ORDER_UNSPEC;
  l.nb_channels = channels;
  return l;
}

TEST(AudioLayout, OutputLayoutRule) {
  struct Case {
    const char* in;
    bool downmix;
    const char* out;
  } cases[] = {
      {"mono", false, "mono"},       {"mono", true, "mono"},  // nothing to mix down
      {"stereo", false, "stereo"},   {"stereo", true, "stereo"},
      {"downmix", false, "downmix"},  // two channels keep their own layout
      {"downmix", true, "downmix"},  {"3.0", false, "4.0"},
      {"3.0", true, "stereo"},       {"quad", false, "4.0"},  // the default for four, not the input's own
      {"quad", true, "stereo"},      {"5.0", false, "5.1"},
      {"5.1(side)", false, "5.1"},   {"5.1", true, "stereo"},
      {"6.1", false, "7.1"},         {"7.1(wide)", false, "7.1"},
      {"7.1", true, "stereo"},       {"5.1.4", false, "7.1"},
      {"7.1.4", true, "stereo"},     {"22.2", false, "7.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + (c.downmix ? " downmix" : ""));
    AVChannelLayout in = layout(c.in), out{};
    ASSERT_EQ(znt_audio_output_layout(&in, c.downmix, &out), 0);
    EXPECT_EQ(describe(out), c.out);
    av_channel_layout_uninit(&out);
    av_channel_layout_uninit(&in);
  }
}

TEST(AudioLayout, UnspecifiedOrderTakesTheDefaultForItsCount) {
  struct Case {
    int channels;
    const char* as;
  } cases[] = {{1, "mono"}, {2, "stereo"}, {6, "5.1"}, {8, "7.1"}};
  for (const Case& c : cases) {
    AVChannelLayout in = unspecified(c.channels), out{};
    ASSERT_EQ(znt_audio_input_layout(&in, &out), 0);
    EXPECT_EQ(describe(out), c.as) << c.channels;
    av_channel_layout_uninit(&out);
  }
  AVChannelLayout side = layout("5.1(side)"), out{};
  ASSERT_EQ(znt_audio_input_layout(&side, &out), 0);
  EXPECT_EQ(describe(out), "5.1(side)");
  av_channel_layout_uninit(&out);
}

// A record as the decoder's open leaves it, without the decoder: enough for
// the conversion.
struct Codec {
  znt_audio_codec* a = static_cast<znt_audio_codec*>(av_mallocz(sizeof(znt_audio_codec)));
  int written = 0;
  int32_t format[2] = {-7, -7};
  bool format_set = false;
  Codec(bool downmix, AVSampleFormat out) {
    a->downmix = downmix;
    a->out_format = out;
  }
  ~Codec() { znt_audio_free(a); }
  bool convert(const AVFrame* f) {
    format_set = false;
    return znt_audio_convert_frame(a, f, &written, format, &format_set);
  }
};

// A planar float frame of n samples; channel c holds value(c, i).
struct Frame {
  AVFrame* f = av_frame_alloc();
  Frame(const AVChannelLayout& l, int rate, int n, float (*value)(int, int) = nullptr) {
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = rate;
    f->nb_samples = n;
    av_channel_layout_copy(&f->ch_layout, &l);
    EXPECT_EQ(av_frame_get_buffer(f, 0), 0);
    for (int c = 0; c < l.nb_channels; c++)
      for (int i = 0; i < n; i++)
        reinterpret_cast<float*>(f->extended_data[c])[i] = value ? value(c, i) : 0.25f * std::sin(0.01f * i * (c + 1));
  }
  ~Frame() { av_frame_free(&f); }
};

double option(SwrContext* swr, const char* name) {
  double v = -1;
  EXPECT_EQ(av_opt_get_double(swr, name, 0, &v), 0) << name;
  return v;
}

TEST(AudioConvert, MixOptionsOnlyOnADownmix) {
  struct Case {
    const char* in;
    bool downmix;
    int channels;
    bool mixed;
  } cases[] = {
      {"5.1", true, 2, true},     {"5.1", false, 6, false},  {"7.1", true, 2, true},
      {"3.0", false, 4, false},   {"5.1.4", false, 8, true},  // ten channels cut to eight
      {"stereo", true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + (c.downmix ? " downmix" : ""));
    Codec codec(c.downmix, AV_SAMPLE_FMT_S16);
    Frame frame(layout(c.in), 48000, 256);
    ASSERT_TRUE(codec.convert(frame.f));
    ASSERT_NE(codec.a->swr, nullptr);
    EXPECT_EQ(codec.a->out_layout.nb_channels, c.channels);
    EXPECT_EQ(codec.format[1], c.channels);
    EXPECT_EQ(codec.written, 256 * c.channels * 2);
    // Unset, the levels are FFmpeg's defaults: 1/sqrt(2) and no limit.
    // libswresample keeps them as floats.
    EXPECT_FLOAT_EQ(option(codec.a->swr, "center_mix_level"), c.mixed ? 0.7071f : float(M_SQRT1_2));
    EXPECT_FLOAT_EQ(option(codec.a->swr, "surround_mix_level"), c.mixed ? 0.7071f : float(M_SQRT1_2));
    EXPECT_FLOAT_EQ(option(codec.a->swr, "rematrix_maxval"), c.mixed ? 1.0f : 0.0f);
  }
}

TEST(AudioConvert, StereoDownmixLevels) {
  // 5.1 to stereo: L = FL + 0.7071 FC + 0.7071 BL, scaled so that the row
  // sums to 1 (rematrix_maxval 1.0): a full-scale sum cannot clip.
  const double row = 1 + 0.7071 + 0.7071;
  struct Case {
    int channel;  // 5.1 order: FL FR FC LFE BL BR
    double left, right;
  } cases[] = {
      {0, 1 / row, 0}, {1, 0, 1 / row}, {2, 0.7071 / row, 0.7071 / row}, {3, 0, 0}, {4, 0.7071 / row, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    static int only;
    only = c.channel;
    Codec codec(true, AV_SAMPLE_FMT_FLT);
    Frame frame(layout("5.1"), 48000, 64, [](int ch, int) { return ch == only ? 1.0f : 0.0f; });
    ASSERT_TRUE(codec.convert(frame.f));
    ASSERT_EQ(codec.written, 64 * 2 * 4);
    const float* pcm = reinterpret_cast<const float*>(codec.a->pcm);
    EXPECT_NEAR(pcm[20], c.left, 1e-4);
    EXPECT_NEAR(pcm[21], c.right, 1e-4);
  }
  // Everything at full scale: the sum stays within it.
  Codec codec(true, AV_SAMPLE_FMT_FLT);
  Frame loud(layout("5.1"), 48000, 64, [](int, int) { return 1.0f; });
  ASSERT_TRUE(codec.convert(loud.f));
  const float* pcm = reinterpret_cast<const float*>(codec.a->pcm);
  EXPECT_NEAR(pcm[0], 1.0, 1e-4);
  EXPECT_LE(pcm[0], 1.0f + 1e-6f);
}

TEST(AudioConvert, UnspecifiedOrderConvertsAsTheDefaultAndReusesTheResampler) {
  Codec unspec(false, AV_SAMPLE_FMT_S16), named(false, AV_SAMPLE_FMT_S16);
  Frame a(unspecified(6), 48000, 300), b(layout("5.1"), 48000, 300);
  ASSERT_TRUE(unspec.convert(a.f));
  ASSERT_TRUE(named.convert(b.f));
  ASSERT_EQ(unspec.written, named.written);
  EXPECT_EQ(memcmp(unspec.a->pcm, named.a->pcm, static_cast<size_t>(unspec.written)), 0);
  EXPECT_EQ(describe(unspec.a->out_layout), "5.1");
  // The stored input layout is the frame's own, so the next such frame
  // keeps the resampler.
  EXPECT_EQ(unspec.a->in_layout.order, AV_CHANNEL_ORDER_UNSPEC);
  EXPECT_EQ(unspec.a->in_layout.nb_channels, 6);
  SwrContext* built = unspec.a->swr;
  ASSERT_TRUE(unspec.convert(a.f));
  EXPECT_EQ(unspec.a->swr, built);
  EXPECT_EQ(unspec.written, 2 * named.written);
}

TEST(AudioConvert, AChangeOfRateFormatOrLayoutRebuilds) {
  Codec codec(false, AV_SAMPLE_FMT_FLT);
  Frame first(layout("stereo"), 44100, 100);
  ASSERT_TRUE(codec.convert(first.f));
  SwrContext* built = codec.a->swr;
  ASSERT_TRUE(codec.convert(first.f));
  EXPECT_EQ(codec.a->swr, built) << "same description: reused";

  Frame rate(layout("stereo"), 48000, 100);
  Frame mono(layout("mono"), 48000, 100);
  Frame s16(layout("mono"), 48000, 100);
  s16.f->format = AV_SAMPLE_FMT_S16;  // same bytes, read as another format
  struct Step {
    const char* what;
    const AVFrame* frame;
    int rate, channels;
  } steps[] = {{"rate", rate.f, 48000, 2}, {"layout", mono.f, 48000, 1}, {"format", s16.f, 48000, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    int before = codec.written;
    ASSERT_TRUE(codec.convert(s.frame));
    EXPECT_EQ(codec.a->in_rate, s.rate);
    EXPECT_EQ(codec.a->in_format, s.frame->format);
    EXPECT_EQ(av_channel_layout_compare(&codec.a->in_layout, &s.frame->ch_layout), 0);
    EXPECT_EQ(codec.format[0], s.rate);
    EXPECT_EQ(codec.format[1], s.channels);
    EXPECT_EQ(codec.written - before, 100 * s.channels * 4);
  }
}

TEST(AudioConvert, UnusableFramesAndFailedRebuildsAreSkipped) {
  Codec codec(false, AV_SAMPLE_FMT_S16);
  Frame good(layout("stereo"), 48000, 128);
  ASSERT_TRUE(codec.convert(good.f));
  const int after_good = codec.written;

  Frame no_samples(layout("stereo"), 48000, 128), no_rate(layout("stereo"), 48000, 128);
  no_samples.f->nb_samples = 0;
  no_rate.f->sample_rate = 0;
  Frame bad_format(layout("stereo"), 48000, 128);
  bad_format.f->format = AV_SAMPLE_FMT_NB + 3;
  Frame too_many(unspecified(70), 48000, 16);
  struct Case {
    const char* what;
    const AVFrame* frame;
    bool rebuild_fails;
  } cases[] = {{"no samples", no_samples.f, false},
               {"no sample rate", no_rate.f, false},
               {"sample format unknown", bad_format.f, true},
               {"more channels than the resampler takes", too_many.f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(codec.convert(c.frame));
    EXPECT_FALSE(codec.format_set);
    EXPECT_EQ(codec.written, after_good);
    // A failed rebuild leaves the input layout empty, so the next frame
    // builds again instead of using a resampler that is not ready.
    if (c.rebuild_fails) {
      EXPECT_EQ(codec.a->in_layout.nb_channels, 0);
    }
  }
  ASSERT_TRUE(codec.convert(good.f));
  EXPECT_TRUE(codec.format_set);
  EXPECT_EQ(codec.written, 2 * after_good);
}

TEST(AudioConvert, APcmBufferThatCannotGrowEndsTheDecodeWithWhatIsWritten) {
  Codec codec(false, AV_SAMPLE_FMT_S16);
  Frame small(layout("stereo"), 48000, 64), big(layout("stereo"), 48000, 1 << 16);
  ASSERT_TRUE(codec.convert(small.f));
  const int written = codec.written;
  uint8_t* pcm = codec.a->pcm;
  std::vector<uint8_t> kept(pcm, pcm + written);
  const unsigned size = codec.a->pcm_size;
  ASSERT_GT(size, 0u);
  // FFmpeg refuses allocations above this limit for the whole process; put
  // it back before anything else allocates.
  av_max_alloc(size + 1024);
  bool room = codec.convert(big.f);
  av_max_alloc(INT_MAX);
  EXPECT_FALSE(room);
  EXPECT_EQ(codec.written, written);
  EXPECT_EQ(codec.a->pcm, pcm);
  EXPECT_EQ(memcmp(pcm, kept.data(), kept.size()), 0);
  // The buffer is still the record's: the next frame grows it.
  ASSERT_TRUE(codec.convert(big.f));
  EXPECT_EQ(codec.written, written + (1 << 16) * 4);
}

// Samples that sit exactly halfway between two 16-bit values come out the
// same whatever the heap looks like. libswresample converts with SIMD only
// into aligned buffers, and on ARM its NEON conversion rounds halves up where
// its plain one rounds them to even: a PCM buffer at the C library's 8-byte
// alignment decoded the same stream to other samples from run to run.
TEST(AudioConvert, HalfwaySamplesComeOutTheSameWhateverTheHeap) {
  const int n = 256;
  Frame halves(layout("stereo"), 48000, n, [](int c, int i) { return ((i % 128) - 64 + 0.5f) / (c ? -32768 : 32768); });
  // The reference: the same conversion into a buffer of FFmpeg's own
  // alignment.
  SwrContext* swr = nullptr;
  AVChannelLayout stereo = layout("stereo");
  ASSERT_EQ(
      swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &stereo, AV_SAMPLE_FMT_FLTP, 48000, 0, nullptr), 0);
  ASSERT_EQ(swr_init(swr), 0);
  uint8_t* want = static_cast<uint8_t*>(av_malloc(n * 4));
  ASSERT_EQ(swr_convert(swr, &want, n, const_cast<const uint8_t**>(halves.f->extended_data), n), n);
  swr_free(&swr);
  // Records opened between small blocks of every size the allocator rounds
  // to, so that a buffer at realloc's alignment turns up.
  std::vector<void*> pads;
  for (int round = 0; round < 16; round++) {
    pads.push_back(malloc(static_cast<size_t>(8 + 8 * round)));
    Codec codec(false, AV_SAMPLE_FMT_S16);
    ASSERT_TRUE(codec.convert(halves.f));
    ASSERT_EQ(codec.written, n * 4);
    EXPECT_EQ(memcmp(codec.a->pcm, want, n * 4), 0) << "round " << round;
  }
  for (void* p : pads) free(p);
  av_free(want);
}

}  // namespace
