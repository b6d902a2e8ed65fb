// Whole playbacks through every subsystem while the source fails at one call
// after another (the host's failures as the Java source hands them on): each run must end in a clean end or a reported
// failure with its text, and (in the sanitizer build) leak nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_codec.h"
#include "demux/demuxer.h"
#include "host_window.h"
#include "subtitles/subtitles.h"
#include "test_source.h"
#include "video/video.h"

namespace {

struct Outcome {
  int result = 0;       // last read result (0 clean end, -1 failure) or the failed seek's
  int packets = 0;      // packets delivered
  uint64_t digest = 0;  // over every delivered packet's bytes and info
  int frames = 0;       // pictures decoded
  int pcm_bytes = 0;    // PCM copied out
  int composites = 0;   // subtitle pictures drawn
  int host_reads = 0;   // read calls the host saw
  int host_seeks = 0;   // seek calls the host saw
  std::string error;    // nError's text at the end
};

uint64_t mix(uint64_t h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

// A bitmap the subtitles draw into, exactly as large as it says.
struct Canvas {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 4 * 240);
  static uint8_t* lock(void* host) { return static_cast<Canvas*>(host)->pixels.data(); }
  static void unlock(void*) {}
};

struct Players {
  znt_video_codec* video = nullptr;
  znt_audio_codec* audio = nullptr;
  znt_subtitles* subs = nullptr;
  ANativeWindow* window = nullptr;  // the video record's, while it is attached
  int video_index = -1, audio_index = -1, subs_index = -1;
  Canvas canvas;
};

void take_frames(Players& p, Outcome& o) {
  int64_t meta[4];
  while (AVFrame* f = znt_video_receive(p.video, meta)) {
    o.frames++;
    znt_video_render(p.video, f);
    EXPECT_EQ(host_window_overruns(p.window), 0);
    av_frame_free(&f);
    if (p.subs) {
      znt_canvas c{320, 240, 320 * 4, Canvas::lock, Canvas::unlock, &p.canvas};
      int32_t box[4];
      if (znt_subtitles_composite(p.subs, meta[0] / 1000, &c, box) == 1) o.composites++;
    }
  }
}

// Opens a decoder for the first stream of each kind, and a subtitle track
// for the `subtitle`th subtitle stream with the file's fonts.
void open_players(znt_demuxer* d, int subtitle, Players& p) {
  int subtitles_seen = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(znt_demuxer_format(d)->nb_streams); i++) {
    const AVCodecParameters* par = znt_demuxer_format(d)->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && p.video_index < 0) p.video_index = i;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && p.audio_index < 0) p.audio_index = i;
    if (par->codec_type == AVMEDIA_TYPE_SUBTITLE && subtitles_seen++ == subtitle) p.subs_index = i;
  }
  if (p.video_index >= 0) p.video = znt_video_open(znt_stream_params(d, p.video_index));
  if (p.audio_index >= 0) p.audio = znt_audio_open(znt_stream_params(d, p.audio_index), true, false);
  EXPECT_EQ(p.video != nullptr, p.video_index >= 0);
  EXPECT_EQ(p.audio != nullptr, p.audio_index >= 0);
  if (p.subs_index < 0) return;
  p.subs = znt_subtitles_create("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "Noto Sans");
  ASSERT_NE(p.subs, nullptr);
  const AVCodecParameters* par;
  for (int32_t i = 0; (par = znt_stream_params(d, i)); i++) {
    if (par->codec_type == AVMEDIA_TYPE_ATTACHMENT)
      znt_subtitles_add_font(p.subs, "attached.ttf", par->extradata, par->extradata_size);
  }
  znt_subtitles_fonts_ready(p.subs, "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "Noto Sans");
  EXPECT_TRUE(znt_subtitles_open_track(p.subs, znt_stream_params(d, p.subs_index), 320, 240));
}

void close_players(Players& p) {
  znt_video_free(p.video);
  znt_audio_free(p.audio);
  znt_subtitles_free(p.subs);
}

// The host's playback: open, decode the video stream and show its pictures,
// read to the end with a seek back to one second half-way, drain.
Outcome play(const char* media, int chunk, int subtitle, const char* fault, int call) {
  Outcome o;
  test_demuxer demuxer(media);
  test_source& source = demuxer.source;
  source.max_chunk = chunk;
  if (!strcmp(fault, "end") || !strcmp(fault, "error")) {
    source.fail_from_call = call;
    source.fail_result = !strcmp(fault, "end") ? AVERROR_EOF : AVERROR(EIO);
  } else if (!strcmp(fault, "short")) {
    source.short_call = call;
  } else if (!strcmp(fault, "seek")) {
    source.seek_fail_from_call = call;
  }
  znt_demuxer* d = demuxer.d;
  EXPECT_NE(d, nullptr);
  Players p;
  o.result = znt_demuxer_open(d, media);
  if (o.result == 0) {
    open_players(d, subtitle, p);
    if (p.video) {
      p.window = host_memory_window(320, 240);
      znt_video_attach(p.video, p.window, nullptr);
    }
    std::vector<uint8_t> buf(4096);
    int64_t info[5];
    bool seeked = false;
    for (;;) {
      int r = znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info);
      if (r < -1) {
        buf.resize(static_cast<size_t>(-r));
        continue;
      }
      if (r <= 0) {
        o.result = r;
        break;
      }
      o.packets++;
      o.digest = mix(mix(o.digest, buf.data(), static_cast<size_t>(r)), info, sizeof info);
      if (p.video && info[0] == p.video_index) {
        int64_t t = info[1] != AV_NOPTS_VALUE ? info[1] : info[2];
        while (znt_video_send(p.video, buf.data(), r, t, info[1] == AV_NOPTS_VALUE) == 1) take_frames(p, o);
        take_frames(p, o);
      } else if (p.audio && info[0] == p.audio_index) {
        int32_t format[2];
        bool format_set = false;
        int n = znt_audio_decode(p.audio, buf.data(), r, format, &format_set);
        if (n > 0) {
          std::vector<uint8_t> pcm(static_cast<size_t>(n));
          o.pcm_bytes += znt_audio_copy(p.audio, pcm.data(), n, n);
        }
      } else if (p.subs && info[0] == p.subs_index) {
        znt_subtitles_feed(p.subs, buf.data(), r, info[1], info[3]);
      }
      if (o.packets == 40 && !seeked) {
        seeked = true;
        if (znt_demuxer_seek(d, 1000000, -1) < 0) {
          o.result = -1;
          break;
        }
        if (p.video) znt_video_flush(p.video);
        if (p.audio) znt_audio_flush(p.audio);
        if (p.subs) znt_subtitles_flush(p.subs);
      }
    }
    if (p.video && o.result == 0) {
      znt_video_send(p.video, nullptr, 0, 0, false);
      take_frames(p, o);
    }
  }
  o.error = znt_demuxer_error(d);
  o.host_reads = source.read_calls.load();
  o.host_seeks = source.seek_calls.load();
  close_players(p);
  return o;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

TEST(FaultStorm, EveryReadAndSeekCallFailingInTurn) {
  struct File {
    const char* media;
    int chunk;
    int subtitle;  // which subtitle stream gets the track
  } files[] = {{"h264.mkv", 8192, 0}, {"late-part2.ts", 2048, 0}, {"subs.mkv", 65536, 0}, {"subs.mkv", 65536, 2}};
  for (const File& file : files) {
    SCOPED_TRACE(std::string(file.media) + " subtitle track " + std::to_string(file.subtitle));
    Outcome clean = play(file.media, file.chunk, file.subtitle, "none", 0);
    ASSERT_EQ(clean.result, 0) << clean.error;
    ASSERT_GT(clean.frames, 0);
    ASSERT_GT(clean.host_seeks, 0);
    if (strcmp(file.media, "late-part2.ts") != 0) {
      ASSERT_GT(clean.pcm_bytes, 0);
    }
    if (!strcmp(file.media, "subs.mkv")) {
      ASSERT_GT(clean.composites, 0);
    }
    int failed = 0, ended = 0;
    for (const char* fault : {"end", "error", "short", "seek"}) {
      int last = !strcmp(fault, "seek") ? clean.host_seeks : clean.host_reads;
      for (int call = 1; call <= last; call++) {
        SCOPED_TRACE(std::string(fault) + " at call " + std::to_string(call));
        Outcome o = play(file.media, file.chunk, file.subtitle, fault, call);
        if (!strcmp(fault, "short")) {
          // One short read changes nothing FFmpeg delivers.
          EXPECT_EQ(o.result, 0) << o.error;
          EXPECT_EQ(o.packets, clean.packets);
          EXPECT_EQ(o.digest, clean.digest);
          continue;
        }
        (o.result < 0 ? failed : ended)++;
        // A failure always leaves its text; the text names the operation.
        if (o.result < 0) {
          EXPECT_TRUE(starts_with(o.error, "open: ") || starts_with(o.error, "streams: ") ||
                      starts_with(o.error, "read: ") || starts_with(o.error, "seek: "))
              << o.error;
        }
      }
    }
    printf("%s, subtitle track %d: %d host reads, %d seeks; %d runs failed, %d ended cleanly\n", file.media,
           file.subtitle, clean.host_reads, clean.host_seeks, failed, ended);
  }
}

}  // namespace
