// Night mode and full range: the engine's PCM against the reference build's
// ffmpeg program given the same decoder options (-heavy_compr, -drc_scale)
// or the same acompressor in -af, sample for sample; when the compressor is
// built and rebuilt; the mode kept across a flush; and on a film of quiet
// speech and loud bursts, how much of the level gap night mode takes off.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "audio/audio_internal.h"
#include "demux/demuxer.h"
#include "formats/trims.h"
#include "reference_program.h"
#include "test_source.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The compressor night mode runs, as the night mode page states it.
const char kCompressor[] =
    "acompressor=threshold=0.0631:ratio=4:attack=10:release=300:makeup=2:knee=2.8284:link=maximum:detection=rms";

struct Pcm {
  Bytes bytes;
  int rate = 0, channels = 0;
  std::vector<std::pair<int, int>> formats;  // every packet's rate and channels, in order
  std::vector<size_t> offsets;               // where each packet's PCM starts
};

// A file's first audio stream through the engine's demuxer and decoder,
// packets with their trims (as FFmpeg's program cuts them). `before(i, a)`
// runs before packet i is decoded.
template <typename Before>
Pcm engine_pcm(const char* media, bool downmix, bool flt, Before before) {
  Pcm out;
  test_demuxer t(media);
  EXPECT_EQ(znt_demuxer_open(t.d, media), 0) << media;
  const AVFormatContext* fmt = znt_demuxer_format(t.d);
  int stream = -1;
  for (unsigned i = 0; fmt && i < fmt->nb_streams; i++)
    if (stream < 0 && fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) stream = static_cast<int>(i);
  znt_audio_codec* a = znt_audio_open(znt_stream_params(t.d, stream), downmix, flt);
  if (!a) {
    ADD_FAILURE() << media << ": no decoder";
    return out;
  }
  Bytes buf(1 << 20);
  int64_t info[5];
  znt_packet_trims trims;
  for (int i = 0;;) {
    int n = znt_demuxer_read(t.d, buf.data(), static_cast<int64_t>(buf.size()), info, &trims);
    if (n <= 0) break;
    if (info[0] != stream) continue;
    before(i++, a);
    out.offsets.push_back(out.bytes.size());
    int32_t format[2] = {0, 0};
    bool set = false;
    int r = znt_audio_decode(a, buf.data(), n, format, &set, &trims);
    EXPECT_GE(r, 0);
    if (r <= 0) continue;
    out.rate = format[0];
    out.channels = format[1];
    out.formats.emplace_back(format[0], format[1]);
    out.bytes.insert(out.bytes.end(), a->pcm, a->pcm + r);
  }
  znt_audio_free(a);
  return out;
}

Pcm engine_pcm(const char* media, bool downmix, bool flt, int mode) {
  return engine_pcm(media, downmix, flt, [mode](int i, znt_audio_codec* a) {
    if (i == 0) {
      EXPECT_EQ(znt_audio_dynamic_range(a, mode), 0);
    }
  });
}

#define SKIP_WITHOUT_REFERENCE() \
  if (!*ZNT_FFMPEG_REFERENCE) GTEST_SKIP() << "no reference ffmpeg program in this build"

struct Stream {
  const char* media;
  bool words;          // AC-3 family: the decoder's own compression words
  bool heavy;          // and the decoder applies the heavy ones (AC-3, not E-AC-3)
  const char* layout;  // the engine's output layout without a downmix
  int channels;        // its channel count (the input's, when below it, gets the mix levels)
  int input_channels;
  const char* input_layout;  // the decoded layout, where it matters
  bool drc;                  // carries compression words (ac3-drc.py)
};

const Stream kStreams[] = {
    {"audio-ac3.mkv", true, true, "5.1", 6, 6, "5.1(side)", false},
    {"audio-eac3.mkv", true, false, "5.1", 6, 6, "5.1(side)", false},
    {"night-ac3-drc.mkv", true, true, "5.1", 6, 6, "5.1(side)", true},
    {"night-eac3-drc.mkv", true, false, "5.1", 6, 6, "5.1(side)", true},
    {"night-aac51.mkv", false, false, "5.1", 6, 6, "", false},
    {"audio-aac.mp4", false, false, "stereo", 2, 2, "", false},
    {"audio-opus.webm", false, false, "stereo", 2, 2, "", false},
    {"audio-flac.flac", false, false, "stereo", 2, 2, "", false},
    {"audio-mono.m4a", false, false, "mono", 1, 1, "", false},
    {"audio-3ch.mkv", false, false, "4.0", 4, 3, "", false},
    {"audio-71.mkv", false, false, "7.1", 8, 8, "", false},
};

// Whether night mode runs the compressor on the stream.
bool compressed(const Stream& s, int mode) { return mode == ZNT_RANGE_NIGHT && !(s.words && s.heavy); }

bool run(const std::vector<std::string>& args, Bytes* out) {
  std::string error;
  if (reference_program_run(ZNT_FFMPEG_REFERENCE, args, out, &error)) return true;
  ADD_FAILURE() << error;
  return false;
}

// The reference program's PCM of the same stream in a mode: the decoder's
// options for the AC-3 family, the compressor before the conversion for
// the others, and the conversion the engine makes (its layout rule, the
// downmix's mix levels), into 16-bit or float.
bool reference_pcm(const Stream& s, int mode, bool downmix, bool flt, Bytes* out) {
  std::vector<std::string> args = {"-nostdin", "-v", "error"};
  if (s.words && s.heavy && mode == ZNT_RANGE_NIGHT) args.insert(args.end(), {"-heavy_compr", "1"});
  if (s.words && mode == ZNT_RANGE_FULL) args.insert(args.end(), {"-drc_scale", "0"});
  args.insert(args.end(), {"-i", test_media(s.media), "-map", "0:a:0"});
  std::string chain;
  if (compressed(s, mode)) chain = std::string(kCompressor) + ",";
  const bool down = downmix && s.input_channels >= 3;
  const int channels = down ? 2 : s.channels;
  chain += std::string("aresample=ochl=") + (down ? "stereo" : s.layout) + ":osf=" + (flt ? "flt" : "s16");
  if (channels < s.input_channels) chain += ":center_mix_level=0.7071:surround_mix_level=0.7071:rematrix_maxval=1";
  const std::vector<std::string> to_pcm = {"-af", chain,      "-c:a", flt ? "pcm_f32le" : "pcm_s16le",
                                           "-f",  "rawvideo", "-"};
  if (s.words && down) {
    // The program's resampler takes the AC-3 stream's own mix levels from
    // the decoded frames (the engine's downmix keeps its fixed ones): the
    // decoded sound, as floats in a file, is downmixed by a second run
    // that reads it without them.
    Bytes decoded;
    args.insert(args.end(), {"-c:a", "pcm_f32le", "-f", "rawvideo", "-"});
    if (!run(args, &decoded)) return false;
    char path[] = "/tmp/znt-night-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, decoded.data(), decoded.size()) != static_cast<ssize_t>(decoded.size())) return false;
    close(fd);
    args = {"-nostdin",   "-v",           "error", "-f", "f32le", "-ar",  "48000",
            "-ch_layout", s.input_layout, "-i",    path, "-map",  "0:a:0"};
    args.insert(args.end(), to_pcm.begin(), to_pcm.end());
    bool ok = run(args, out);
    unlink(path);
    return ok;
  }
  args.insert(args.end(), to_pcm.begin(), to_pcm.end());
  return run(args, out);
}

TEST(NightMode, SoundEqualsTheFFmpegProgramSampleForSample) {
  SKIP_WITHOUT_REFERENCE();
  for (const Stream& s : kStreams) {
    for (int mode : {ZNT_RANGE_NIGHT, ZNT_RANGE_FULL}) {
      for (bool flt : {true, false}) {
        for (bool downmix : {false, true}) {
          if (downmix && s.input_channels < 3) continue;
          // The second run below would take the compressor's doubles as
          // floats: E-AC-3 at night is compared without a downmix.
          if (downmix && s.words && compressed(s, mode)) continue;
          SCOPED_TRACE(std::string(s.media) + (mode == ZNT_RANGE_NIGHT ? " night" : " full range") +
                       (flt ? " float" : " s16") + (downmix ? " downmix" : ""));
          Bytes want;
          ASSERT_TRUE(reference_pcm(s, mode, downmix, flt, &want));
          Pcm got = engine_pcm(s.media, downmix, flt, mode);
          EXPECT_EQ(got.channels, downmix ? 2 : s.channels);
          const size_t frame = static_cast<size_t>(got.channels) * (flt ? 4 : 2);
          ASSERT_EQ(got.bytes.size() / frame, want.size() / frame) << "samples";
          EXPECT_TRUE(got.bytes == want) << "PCM differs";
          // The tones are loud: the compressor changes every stream it runs
          // on; the words change the streams that carry them.
          if (compressed(s, mode) || (s.drc && s.heavy)) {
            EXPECT_FALSE(got.bytes == engine_pcm(s.media, downmix, flt, ZNT_RANGE_DEFAULT).bytes);
          }
        }
      }
    }
  }
}

TEST(NightMode, ARateAndLayoutChangeRebuildsTheCompressorOncePerFormat) {
  // Mono at 44.1 kHz, then stereo at 48 kHz (and FFmpeg's MPEG audio
  // decoder labels its very first frame with the rate the stream analysis
  // found, 48 kHz: one format more). FFmpeg's program cannot be the reference here: its PCM encoder
  // keeps the first frame's format and has everything after converted to it.
  for (bool flt : {true, false}) {
    SCOPED_TRACE(flt ? "float" : "s16");
    int builds = 0;
    const Pcm plain = engine_pcm("night-rate.mp2", false, flt, ZNT_RANGE_DEFAULT);
    const Pcm night = engine_pcm("night-rate.mp2", false, flt, [&](int i, znt_audio_codec* a) {
      if (i == 0) {
        EXPECT_EQ(znt_audio_dynamic_range(a, ZNT_RANGE_NIGHT), 0);
      }
      builds = znt_compressor_builds(a->compressor);
    });
    int formats = 0;
    for (size_t i = 0; i < night.formats.size(); i++) formats += i == 0 || night.formats[i] != night.formats[i - 1];
    EXPECT_GE(formats, 3);
    EXPECT_EQ(builds, formats) << "one compressor per format";
    EXPECT_EQ(night.formats.back(), std::make_pair(48000, 2));
    EXPECT_TRUE(night.formats == plain.formats);
    // No sound lost at a change, and the sound on both sides compressed.
    ASSERT_EQ(night.bytes.size(), plain.bytes.size());
    const size_t change = night.offsets[night.offsets.size() / 2];
    const auto begin = [](const Pcm& p, size_t at) { return p.bytes.begin() + static_cast<long>(at); };
    EXPECT_FALSE(std::equal(begin(plain, 0), begin(plain, change), begin(night, 0)));
    EXPECT_FALSE(std::equal(begin(plain, change), plain.bytes.end(), begin(night, change)));
  }
}

TEST(NightMode, TenChannelsOfUnknownPositionsAreCompressedToo) {
  // Matroska keeps only the count: the compressor takes the unspecified
  // layout as it is, and the resampler then cuts it to eight.
  for (bool downmix : {false, true}) {
    const Pcm plain = engine_pcm("audio-10ch.mkv", downmix, true, ZNT_RANGE_DEFAULT);
    const Pcm night = engine_pcm("audio-10ch.mkv", downmix, true, ZNT_RANGE_NIGHT);
    EXPECT_EQ(night.channels, downmix ? 2 : 8);
    EXPECT_EQ(night.bytes.size(), plain.bytes.size());
    EXPECT_FALSE(night.bytes == plain.bytes);
  }
}

// The AC-3 decoder's options as the engine left them.
void expect_words(const znt_audio_codec* a, int64_t heavy, double scale) {
  int64_t h = -1;
  double d = -1;
  EXPECT_GE(av_opt_get_int(a->codec->priv_data, "heavy_compr", 0, &h), 0);
  EXPECT_GE(av_opt_get_double(a->codec->priv_data, "drc_scale", 0, &d), 0);
  EXPECT_EQ(h, heavy);
  EXPECT_EQ(d, scale);
}

TEST(NightMode, UnknownModesAreRefusedAndChangeNothing) {
  for (const char* media : {"audio-ac3.mkv", "audio-aac.mp4"}) {
    SCOPED_TRACE(media);
    const Pcm plain = engine_pcm(media, false, true, ZNT_RANGE_DEFAULT);
    const Pcm night = engine_pcm(media, false, true, ZNT_RANGE_NIGHT);
    for (int start : {ZNT_RANGE_DEFAULT, ZNT_RANGE_NIGHT}) {
      Pcm got = engine_pcm(media, false, true, [&](int i, znt_audio_codec* a) {
        if (i) return;
        EXPECT_EQ(znt_audio_dynamic_range(a, start), 0);
        for (int bad : {-1, 3, 100, INT_MIN, INT_MAX}) EXPECT_EQ(znt_audio_dynamic_range(a, bad), -1) << bad;
        EXPECT_EQ(a->range, start);
        if (a->range_words) {
          expect_words(a, start == ZNT_RANGE_NIGHT, 1.0);
        }
      });
      EXPECT_TRUE(got.bytes == (start == ZNT_RANGE_NIGHT ? night : plain).bytes);
    }
  }
}

TEST(NightMode, TheDecoderOptionsFollowEveryModeAndOutliveAFlush) {
  // Set on the open decoder, between packets, in every order. E-AC-3 keeps
  // heavy_compr off: FFmpeg's decoder ignores it there, and the compressor
  // takes over.
  for (const char* media : {"audio-ac3.mkv", "audio-eac3.mkv"}) {
    SCOPED_TRACE(media);
    const bool ac3 = std::string(media) == "audio-ac3.mkv";
    test_demuxer t(media);
    ASSERT_EQ(znt_demuxer_open(t.d, media), 0);
    znt_audio_codec* a = znt_audio_open(znt_stream_params(t.d, 0), false, false);
    ASSERT_TRUE(a);
    expect_words(a, 0, 1.0);
    for (int mode : {ZNT_RANGE_FULL, ZNT_RANGE_NIGHT, ZNT_RANGE_DEFAULT, ZNT_RANGE_NIGHT, ZNT_RANGE_FULL}) {
      SCOPED_TRACE(mode);
      ASSERT_EQ(znt_audio_dynamic_range(a, mode), 0);
      const int64_t heavy = ac3 && mode == ZNT_RANGE_NIGHT;
      const double scale = mode == ZNT_RANGE_FULL ? 0.0 : 1.0;
      expect_words(a, heavy, scale);
      EXPECT_EQ(znt_audio_compressing(a), !ac3 && mode == ZNT_RANGE_NIGHT);
      znt_audio_flush(a);
      expect_words(a, heavy, scale);
    }
    EXPECT_EQ(a->compressor == nullptr, ac3);
    znt_audio_free(a);
  }
}

TEST(NightMode, ASwitchTakesEffectAtTheNextPacket) {
  // Night from packet 20 to packet 39: everything before is the plain
  // decode, the first packet after the switch already differs, and from
  // packet 40 on it is the plain decode again.
  const char* media = "night-aac51.mkv";
  const Pcm plain = engine_pcm(media, true, true, ZNT_RANGE_DEFAULT);
  int builds = 0;
  const Pcm switched = engine_pcm(media, true, true, [&](int i, znt_audio_codec* a) {
    if (i == 20) {
      EXPECT_EQ(znt_audio_dynamic_range(a, ZNT_RANGE_NIGHT), 0);
    }
    if (i == 40) {
      builds = znt_compressor_builds(a->compressor);
      EXPECT_EQ(znt_audio_dynamic_range(a, ZNT_RANGE_DEFAULT), 0);
    }
  });
  ASSERT_EQ(switched.bytes.size(), plain.bytes.size());
  ASSERT_GT(switched.offsets.size(), 41u);
  const auto begin = [](const Pcm& p, size_t at) { return p.bytes.begin() + static_cast<long>(at); };
  const size_t on = switched.offsets[20], next = switched.offsets[21], off = switched.offsets[40];
  EXPECT_TRUE(std::equal(begin(plain, 0), begin(plain, on), begin(switched, 0)));
  EXPECT_FALSE(std::equal(begin(plain, on), begin(plain, next), begin(switched, on)));
  EXPECT_TRUE(std::equal(begin(plain, off), plain.bytes.end(), begin(switched, off)));
  EXPECT_EQ(builds, 1);
}

// The PCM of 10 packets from `start_us`, then of the same 10 packets again
// after a seek back to the start and a flush (or, `fresh`, with a new decoder in
// the flushed one's place), in a mode (-1: never set). `builds` gets the
// compressors built by the end.
std::vector<Bytes> twice(const char* media, int mode, int64_t start_us, bool fresh, int* builds) {
  std::vector<Bytes> passes(2);
  test_demuxer t(media);
  EXPECT_EQ(znt_demuxer_open(t.d, media), 0);
  znt_audio_codec* a = znt_audio_open(znt_stream_params(t.d, 0), true, true);
  if (!a) {
    ADD_FAILURE() << media << ": no decoder";
    return passes;
  }
  if (mode >= 0) {
    EXPECT_EQ(znt_audio_dynamic_range(a, mode), 0);
  }
  Bytes buf(1 << 20);
  int64_t info[5];
  for (int pass = 0; pass < 2; pass++) {
    EXPECT_EQ(znt_demuxer_seek(t.d, -10000000, -1), 0);
    if (pass && fresh) {
      znt_audio_free(a);
      a = znt_audio_open(znt_stream_params(t.d, 0), true, true);
      if (!a) return passes;
      if (mode >= 0) {
        EXPECT_EQ(znt_audio_dynamic_range(a, mode), 0);
      }
    } else if (pass) {
      znt_audio_flush(a);
    }
    for (int i = 0; i < 10; i++) {
      znt_packet_trims trims;
      int n = znt_demuxer_read(t.d, buf.data(), static_cast<int64_t>(buf.size()), info, &trims);
      // Up to start_us the packets are read, not decoded.
      while (n > 0 && info[1] < start_us)
        n = znt_demuxer_read(t.d, buf.data(), static_cast<int64_t>(buf.size()), info, &trims);
      EXPECT_GT(n, 0);
      int32_t format[2];
      bool set = false;
      int r = n > 0 ? znt_audio_decode(a, buf.data(), n, format, &set, &trims) : 0;
      EXPECT_GE(r, 0);
      if (r > 0) passes[pass].insert(passes[pass].end(), a->pcm, a->pcm + r);
    }
    if (mode >= 0) {
      EXPECT_EQ(a->range, mode);
    }
  }
  *builds = znt_compressor_builds(a->compressor);
  znt_audio_free(a);
  return passes;
}

TEST(NightMode, AFlushKeepsTheModeAndStartsTheCompressorAgain) {
  // After a flush the sound is compressed too, by a compressor built again
  // (its envelope measured the sound before the seek): what a new decoder
  // in the same mode gives from there, where the codec's own flush gives
  // what a new decoder does (not AAC's).
  const struct {
    const char* media;
    bool words;
    int64_t start_us;
    bool flush_is_fresh;
  } cases[] = {{"night-aac51.mkv", false, 500000, false},
               {"night-ac3-drc.mkv", true, 3600000, true},
               {"audio-flac.flac", false, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media);
    int builds = 0, none = 0;
    const std::vector<Bytes> plain = twice(c.media, ZNT_RANGE_DEFAULT, c.start_us, false, &none);
    const std::vector<Bytes> night = twice(c.media, ZNT_RANGE_NIGHT, c.start_us, false, &builds);
    const std::vector<Bytes> fresh = twice(c.media, ZNT_RANGE_NIGHT, c.start_us, true, &none);
    EXPECT_EQ(builds, c.words ? 0 : 2);
    EXPECT_FALSE(night[1] == plain[1]);
    if (c.flush_is_fresh) {
      EXPECT_TRUE(night[1] == fresh[1]);
    }
  }
}

TEST(NightMode, AFlushKeepsTheAC3LineModeWithAndWithoutAMode) {
  // FFmpeg's AC-3 decoder loses its options in a flush (drc_scale drops to
  // 0: full range). A host that never sets a mode keeps the line mode as a
  // new decoder plays it; once it has set one, every mode survives the
  // flush. Over the bursts, where the words cut.
  int builds = 0;
  const int64_t at = 3600000;
  const std::vector<Bytes> never = twice("night-ac3-drc.mkv", -1, at, false, &builds);
  const std::vector<Bytes> fresh = twice("night-ac3-drc.mkv", -1, at, true, &builds);
  const std::vector<Bytes> full = twice("night-ac3-drc.mkv", ZNT_RANGE_FULL, at, true, &builds);
  EXPECT_TRUE(never[1] == fresh[1]);
  EXPECT_FALSE(never[1] == full[1]);
  for (int mode : {ZNT_RANGE_DEFAULT, ZNT_RANGE_NIGHT, ZNT_RANGE_FULL}) {
    const std::vector<Bytes> flushed = twice("night-ac3-drc.mkv", mode, at, false, &builds);
    const std::vector<Bytes> made = twice("night-ac3-drc.mkv", mode, at, true, &builds);
    EXPECT_TRUE(flushed[1] == made[1]) << "mode " << mode;
  }
}

// Level in dB (RMS over all channels) of interleaved float PCM between two times.
double level(const Pcm& p, double from, double to) {
  const float* s = reinterpret_cast<const float*>(p.bytes.data());
  const size_t total = p.bytes.size() / 4;
  const size_t a = static_cast<size_t>(from * p.rate) * p.channels, b = static_cast<size_t>(to * p.rate) * p.channels;
  double sum = 0;
  size_t n = 0;
  for (size_t i = a; i < b && i < total; i++, n++) sum += static_cast<double>(s[i]) * s[i];
  return n ? 10 * std::log10(sum / static_cast<double>(n) + 1e-20) : -200;
}

TEST(NightMode, OnAFilmNightModeTakesAtLeastAThirdOffTheGap) {
  // Speech at 0.5-3.5 s and 6.5-9.5 s, bursts at 3.5-5 s and 9.5-11 s; the
  // gap is measured against full range, the sound without any compression
  // (AC-3's default already plays its line-mode words).
  const struct {
    const char* media;
    bool line;  // the default plays line-mode words
  } films[] = {{"night-film.mkv", false}, {"night-ac3-drc.mkv", true}, {"night-eac3-drc.mkv", false}};
  auto gap = [](const Pcm& p) {
    return (level(p, 3.5, 5) + level(p, 9.5, 11)) / 2 - (level(p, 0.5, 3.5) + level(p, 6.5, 9.5)) / 2;
  };
  for (const auto& f : films) {
    for (bool downmix : {true, false}) {
      SCOPED_TRACE(std::string(f.media) + (downmix ? " downmix" : " 5.1"));
      const Pcm plain = engine_pcm(f.media, downmix, true, ZNT_RANGE_DEFAULT);
      const Pcm night = engine_pcm(f.media, downmix, true, ZNT_RANGE_NIGHT);
      const Pcm full = engine_pcm(f.media, downmix, true, ZNT_RANGE_FULL);
      EXPECT_GT(gap(full), 15);
      EXPECT_LE(gap(night), gap(full) * 2 / 3) << "full range " << gap(full) << " dB, night " << gap(night) << " dB";
      EXPECT_LT(level(night, 3.5, 5), level(full, 3.5, 5)) << "the bursts come down";
      const float* s = reinterpret_cast<const float*>(night.bytes.data());
      float peak = 0;
      for (size_t i = 0; i < night.bytes.size() / 4; i++) peak = std::max(peak, std::fabs(s[i]));
      EXPECT_LT(peak, 1.0f);
      EXPECT_EQ(full.bytes == plain.bytes, !f.line);
    }
  }
}

}  // namespace
