// Seeks that real files showed to go wrong after earlier reading: the
// packets after each seek must be the file's own, with the times a plain
// read from the start gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "demux/demuxer.h"
#include "test_source.h"

namespace {

struct Packet {
  int64_t pts;
  int size;
  bool operator==(const Packet&) const = default;
};

// Up to `limit` packets of stream 0 from where the demuxer stands (0: to the end).
std::vector<Packet> read_packets(znt_demuxer* d, size_t limit) {
  std::vector<uint8_t> buf(1 << 20);
  std::vector<Packet> out;
  int64_t info[5];
  while (limit == 0 || out.size() < limit) {
    int r = znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info, nullptr);
    if (r <= 0) break;
    if (info[0] == 0) out.push_back({info[1], r});
  }
  return out;
}

// Whether `run` is a stretch of `whole`, packet for packet.
bool within(const std::vector<Packet>& whole, const std::vector<Packet>& run) {
  return !run.empty() && std::search(whole.begin(), whole.end(), run.begin(), run.end()) != whole.end();
}

// Files read to their end (which fills FFmpeg's index), then sought back
// and forth; fresh, without that reading, the same seeks were right:
// - Ogg FLAC: the first packets after each seek kept the time of a later
//   packet of their page (FFmpeg's index entry), a frame or more late;
// - raw FLAC: after a first seek, FFmpeg refused a seek among the last
//   frames, and the proportional byte position gave a piece of a frame.
TEST(SeekFaults, PacketsAfterSeeksAreTheFilesOwn) {
  struct Case {
    const char* media;
    std::vector<int64_t> targets;
  };
  const Case cases[] = {
      {"seek-flac.ogg", {9'100'000, 4'300'000, 700'000, 11'500'000, 6'000'000}},
      {"audio-flac.flac", {731'000, 901'000, 497'000}},
  };
  for (const Case& c : cases) {
    for (bool read_to_end : {false, true}) {
      SCOPED_TRACE(std::string(c.media) + (read_to_end ? ", after a read to the end" : ", fresh"));
      test_demuxer t(c.media);
      ASSERT_EQ(znt_demuxer_open(t.d, c.media), 0);
      test_demuxer plain(c.media);
      ASSERT_EQ(znt_demuxer_open(plain.d, c.media), 0);
      const std::vector<Packet> whole = read_packets(plain.d, 0);
      ASSERT_GT(whole.size(), 8u);
      if (read_to_end) {
        EXPECT_EQ(read_packets(t.d, 0), whole);
      }
      for (int64_t target : c.targets) {
        SCOPED_TRACE(target);
        ASSERT_EQ(znt_demuxer_seek(t.d, target, -1), 0);
        const std::vector<Packet> run = read_packets(t.d, 6);
        ASSERT_FALSE(run.empty());
        EXPECT_TRUE(within(whole, run)) << "first packet after the seek: " << run[0].pts << " us, " << run[0].size
                                        << " bytes";
        EXPECT_LE(run[0].pts, target);
      }
    }
  }
}

}  // namespace
