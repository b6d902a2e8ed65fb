// A flush of the audio decoder: the sound after a seek back to the start is
// the sound of a straight decode from the start, and the decoder's private
// options are the ones it opened with, for a host that never sets a mode.
// FFmpeg's AC-3 family clears its options in a flush (line mode off): the
// AC-3 and E-AC-3 films carry compression words, so their bursts show it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "audio/audio_internal.h"
#include "demux/demuxer.h"
#include "formats/trims.h"
#include "test_source.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every option of the decoder's private context a host could set, as text,
// with doubles printed in full (av_opt_get prints six decimals).
std::string private_options(const AVCodecContext* c) {
  std::string out;
  if (!c->priv_data || !c->codec->priv_class) return out;
  for (const AVOption* o = nullptr; (o = av_opt_next(c->priv_data, o));) {
    if (o->type == AV_OPT_TYPE_CONST || (o->flags & AV_OPT_FLAG_READONLY)) continue;
    out += o->name;
    out += '=';
    double d = 0;
    uint8_t* s = nullptr;
    if ((o->type == AV_OPT_TYPE_FLOAT || o->type == AV_OPT_TYPE_DOUBLE) &&
        av_opt_get_double(c->priv_data, o->name, 0, &d) >= 0) {
      char buf[40];
      snprintf(buf, sizeof buf, "%.17g", d);
      out += buf;
    } else if (av_opt_get(c->priv_data, o->name, 0, &s) >= 0) {
      out += s ? reinterpret_cast<const char*>(s) : "";
      av_free(s);
    }
    out += ';';
  }
  return out;
}

struct Decoded {
  Bytes pcm;
  std::string opened, flushed;  // the private options at open and after the flush
  int packets = 0;              // of the stream, read up to the end
};

// A file's audio stream from the start, straight (flush_after < 0) or after
// `flush_after` packets, a seek back to the start through the demuxer and a
// flush: what a host does. Only the PCM from the start on is kept.
Decoded decode(const char* media, int flush_after) {
  Decoded out;
  test_demuxer t(media);
  EXPECT_EQ(znt_demuxer_open(t.d, media), 0) << media;
  znt_audio_codec* a = znt_audio_open(znt_stream_params(t.d, 0), false, true);
  if (!a) {
    ADD_FAILURE() << media << ": no decoder";
    return out;
  }
  out.opened = private_options(a->codec);
  Bytes buf(1 << 20);
  int64_t info[5];
  for (int i = 0;; i++) {
    if (i == flush_after) {
      EXPECT_EQ(znt_demuxer_seek(t.d, -10000000, -1), 0);
      znt_audio_flush(a);
      out.flushed = private_options(a->codec);
      out.pcm.clear();
      out.packets = 0;
    }
    znt_packet_trims trims;
    int n = znt_demuxer_read(t.d, buf.data(), static_cast<int64_t>(buf.size()), info, &trims);
    if (n <= 0) break;
    if (info[0] != 0) continue;
    out.packets++;
    int32_t format[2];
    bool set = false;
    int r = znt_audio_decode(a, buf.data(), n, format, &set, &trims);
    EXPECT_GE(r, 0);
    if (r > 0) out.pcm.insert(out.pcm.end(), a->pcm, a->pcm + r);
  }
  EXPECT_FALSE(flush_after >= 0 && out.flushed.empty()) << "never flushed";
  znt_audio_free(a);
  return out;
}

TEST(AudioFlush, AfterASeekToTheStartTheSoundIsTheStraightDecode) {
  // Flushed early (on the films, before the first burst at 3.5 s) and at the
  // end;
  // the whole film is then compared, bursts included. AC-3 and FLAC decode
  // from a flush exactly as from the open; AAC and Opus keep state of their
  // own that a flush resets differently, so for them only the options are
  // compared.
  const struct {
    const char* media;
    bool same_sound;
  } cases[] = {{"night-ac3-drc.mkv", true}, {"night-eac3-drc.mkv", true}, {"audio-ac3.mkv", true},
               {"audio-flac.flac", true},   {"night-aac51.mkv", false},   {"audio-opus.webm", false}};
  for (const auto& c : cases) {
    const Decoded straight = decode(c.media, -1);
    ASSERT_FALSE(straight.pcm.empty()) << c.media;
    for (int flush_after : {straight.packets / 4, straight.packets - 1}) {
      SCOPED_TRACE(std::string(c.media) + " flushed after " + std::to_string(flush_after) + " packets");
      const Decoded flushed = decode(c.media, flush_after);
      EXPECT_EQ(flushed.flushed, flushed.opened);
      EXPECT_EQ(flushed.opened, straight.opened);
      EXPECT_EQ(flushed.packets, straight.packets);
      if (c.same_sound) {
        ASSERT_EQ(flushed.pcm.size(), straight.pcm.size());
        EXPECT_TRUE(flushed.pcm == straight.pcm) << "the sound after the flush differs";
      }
    }
  }
}

}  // namespace
