// Subtitle streams of the test media read through the engine's demuxer, as
// the host reads them, a plain memory bitmap for the compositor, and FFmpeg's
// own reading of a file's subtitles as an ASS script.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include "demux/demuxer.h"
#include "subtitles/subtitles.h"
#include "test_source.h"

struct subs_packet {
  std::vector<uint8_t> data;
  int64_t pts_us;
  int64_t duration_us;
};

// An open demuxer over a test file with every packet of one stream read
// (the other streams deselected). The demuxer stays open, so the stream's
// parameters can open a track and the fonts of its attachments be added.
struct subs_stream {
  test_demuxer demuxer;
  znt_demuxer* d = demuxer.d;
  int index = -1;
  std::vector<subs_packet> packets;

  subs_stream(const char* media, int stream_index);
  ~subs_stream();
  subs_stream(const subs_stream&) = delete;
  subs_stream& operator=(const subs_stream&) = delete;

  const AVCodecParameters* params() const { return znt_stream_params(d, index); }
  // Gives the renderer every attachment of the file, as the host does.
  void add_fonts(znt_subtitles* s) const;
  void feed_all(znt_subtitles* s) const;
};

// A bitmap in plain memory: rows `stride` bytes apart, counting its locks.
struct subs_canvas {
  std::vector<uint8_t> pixels;
  znt_canvas canvas{};
  int locks = 0;
  bool locked = false;
  bool fail_lock = false;

  subs_canvas(int width, int height, int stride);
  uint32_t at(int x, int y) const;
};

// An event of a subtitle track or script: its times in milliseconds (an end
// of -1 while it is still open) and its text.
struct subs_event {
  int64_t start_ms, end_ms;
  std::string text;
  bool operator==(const subs_event& o) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const subs_event& e) {
  return o << e.start_ms << "-" << e.end_ms << " " << e.text;
}

// The Dialogue events of the ASS script that FFmpeg's reference program
// writes when run with `args` (its input, options and `-f ass -`), in the
// script's order with its texts as they stand. Empty when the program does
// not run.
std::vector<subs_event> ffmpeg_ass_events(const std::string& args);

// The renderer with the default font every subtitle test uses.

namespace subs_detail {

constexpr char kDefaultFont[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
constexpr char kDefaultFamily[] = "Noto Sans";

inline uint8_t* lock_memory(void* host) {
  subs_canvas* c = static_cast<subs_canvas*>(host);
  EXPECT_FALSE(c->locked) << "pixels locked twice";
  if (c->fail_lock) return nullptr;
  c->locked = true;
  c->locks++;
  return c->pixels.data();
}

inline void unlock_memory(void* host) {
  subs_canvas* c = static_cast<subs_canvas*>(host);
  EXPECT_TRUE(c->locked) << "unlock without a lock";
  c->locked = false;
}

// A script's time (H:MM:SS.cc) in milliseconds, -1 when it is none.
inline int64_t ass_time(const std::string& t) {
  int h, m, sec, cs;
  if (sscanf(t.c_str(), "%d:%d:%d.%d", &h, &m, &sec, &cs) != 4) return -1;
  return ((h * 60 + m) * 60 + sec) * 1000 + cs * 10;
}

}  // namespace subs_detail

inline std::vector<subs_event> ffmpeg_ass_events(const std::string& args) {
  std::vector<subs_event> out;
  // The reference build's libraries stand beside its program's folder.
  const std::string program = ZNT_FFMPEG_REFERENCE;
  const std::string lib = program.substr(0, program.rfind("/bin/")) + "/lib";
  const std::string cmd = "LD_LIBRARY_PATH='" + lib + "' '" + program + "' -nostdin -hide_banner " + args;
  FILE* p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (!p) return out;
  char line[8192];
  while (fgets(line, sizeof(line), p)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (l.rfind("Dialogue: ", 0) != 0) continue;
    // Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
    std::vector<std::string> f;
    size_t at = 10;
    for (int i = 0; i < 9; i++) {
      const size_t comma = l.find(',', at);
      if (comma == std::string::npos) break;
      f.push_back(l.substr(at, comma - at));
      at = comma + 1;
    }
    if (f.size() != 9) continue;
    out.push_back({subs_detail::ass_time(f[1]), subs_detail::ass_time(f[2]), l.substr(at)});
  }
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

inline subs_stream::subs_stream(const char* media, int stream_index) : demuxer(media), index(stream_index) {
  EXPECT_NE(d, nullptr);
  if (!d) return;
  EXPECT_EQ(znt_demuxer_open(d, media), 0) << media;
  for (int i = 0; znt_stream_params(d, i); i++) znt_demuxer_select(d, i, i == index);
  std::vector<uint8_t> buf(1 << 20);
  int64_t info[5];
  for (;;) {
    int r = znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info);
    if (r == 0) break;
    EXPECT_GT(r, 0) << media << ": read failed";
    if (r < 0) break;
    if (info[0] != index) continue;
    packets.push_back({std::vector<uint8_t>(buf.begin(), buf.begin() + r), info[1], info[3]});
  }
}

inline subs_stream::~subs_stream() = default;

inline void subs_stream::add_fonts(znt_subtitles* s) const {
  const AVCodecParameters* par;
  for (int i = 0; d && (par = znt_stream_params(d, i)); i++) {
    if (par->codec_type == AVMEDIA_TYPE_ATTACHMENT && par->extradata_size > 0)
      znt_subtitles_add_font(s, "attachment", par->extradata, par->extradata_size);
  }
  znt_subtitles_fonts_ready(s, subs_detail::kDefaultFont, subs_detail::kDefaultFamily);
}

inline void subs_stream::feed_all(znt_subtitles* s) const {
  for (const subs_packet& p : packets)
    znt_subtitles_feed(s, p.data.data(), static_cast<int32_t>(p.data.size()), p.pts_us, p.duration_us);
}

inline subs_canvas::subs_canvas(int width, int height, int stride)
    : pixels(static_cast<size_t>(stride) * height, 0xEE) {
  canvas.width = width;
  canvas.height = height;
  canvas.stride = stride;
  canvas.lock_pixels = subs_detail::lock_memory;
  canvas.unlock_pixels = subs_detail::unlock_memory;
  canvas.host = this;
}

inline uint32_t subs_canvas::at(int x, int y) const {
  uint32_t v;
  memcpy(&v, pixels.data() + static_cast<size_t>(y) * canvas.stride + 4 * x, 4);
  return v;
}

inline znt_subtitles* subs_renderer() {
  return znt_subtitles_create(subs_detail::kDefaultFont, subs_detail::kDefaultFamily);
}
