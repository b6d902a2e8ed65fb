// Subtitle streams of the test media read through the engine's demuxer, as
// the host reads them, and a plain memory bitmap for the compositor.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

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

}  // namespace subs_detail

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
