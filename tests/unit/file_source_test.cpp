// The source over a file on disk that the benchmarks and tools read through:
// its answers to FFmpeg's calls, and a whole file demuxed through it as
// through the test source over the same bytes.
#include "demux/file_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "demux/demuxer.h"
#include "test_source.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace {

// The size of every packet a demuxer over `io` reads to the end.
std::vector<int> packet_sizes(const znt_source& io, const char* name) {
  std::vector<int> sizes;
  znt_demuxer* d = znt_demuxer_create(&io);
  EXPECT_NE(d, nullptr);
  if (!d) return sizes;
  EXPECT_EQ(znt_demuxer_open(d, name), 0) << znt_demuxer_error(d);
  std::vector<uint8_t> buf(1 << 20);
  int64_t info[5];
  int n;
  while ((n = znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info)) > 0) sizes.push_back(n);
  EXPECT_EQ(n, 0) << znt_demuxer_error(d);
  znt_demuxer_free(d);
  return sizes;
}

TEST(FileSource, OpenFailsWithoutAFile) {
  EXPECT_EQ(znt_file_source_open("/nonexistent/h264.mkv"), nullptr);
  znt_file_source_free(nullptr);
}

TEST(FileSource, ReadsAndSeeksAsFfmpegAsks) {
  const std::string path = test_media("h264.mkv");
  const std::vector<uint8_t> bytes = test_file_bytes(path);
  ASSERT_FALSE(bytes.empty());
  znt_file_source* f = znt_file_source_open(path.c_str());
  ASSERT_NE(f, nullptr);
  const znt_source io = znt_file_source_interface(f);
  const int64_t size = static_cast<int64_t>(bytes.size());

  EXPECT_EQ(io.seek(io.opaque, 0, AVSEEK_SIZE), size);
  std::vector<uint8_t> all;
  uint8_t buf[4096];
  int n;
  while ((n = io.read(io.opaque, buf, sizeof buf)) > 0) all.insert(all.end(), buf, buf + n);
  EXPECT_EQ(n, AVERROR_EOF);
  EXPECT_EQ(all, bytes);

  EXPECT_EQ(io.seek(io.opaque, 100, SEEK_SET), 100);
  EXPECT_EQ(io.seek(io.opaque, -40, SEEK_CUR), 60);
  EXPECT_EQ(io.read(io.opaque, buf, 8), 8);
  EXPECT_EQ(0, memcmp(buf, bytes.data() + 60, 8));
  EXPECT_EQ(io.seek(io.opaque, -8, SEEK_END), size - 8);
  EXPECT_EQ(io.read(io.opaque, buf, sizeof buf), 8);
  // Before the start, or an unknown whence: refused, the position kept.
  EXPECT_EQ(io.seek(io.opaque, -1, SEEK_SET), AVERROR(EINVAL));
  EXPECT_EQ(io.seek(io.opaque, 0, 42), AVERROR(EINVAL));
  EXPECT_EQ(io.read(io.opaque, buf, sizeof buf), AVERROR_EOF);
  znt_file_source_free(f);
}

TEST(FileSource, AFailingReadGivesItsError) {
  // A folder opens and has a size, but cannot be read.
  znt_file_source* f = znt_file_source_open("/");
  ASSERT_NE(f, nullptr);
  const znt_source io = znt_file_source_interface(f);
  uint8_t buf[16];
  EXPECT_EQ(io.read(io.opaque, buf, sizeof buf), AVERROR(EISDIR));
  znt_file_source_free(f);
}

TEST(FileSource, DemuxesAsTheTestSource) {
  for (const char* name : {"h264.mkv", "h264.mp4", "h264.ts"}) {
    SCOPED_TRACE(name);
    const std::string path = test_media(name);
    znt_file_source* f = znt_file_source_open(path.c_str());
    ASSERT_NE(f, nullptr);
    const std::vector<int> through_file = packet_sizes(znt_file_source_interface(f), name);
    znt_file_source_free(f);
    test_source s(test_file_bytes(path));
    const std::vector<int> through_memory = packet_sizes(s.interface(), name);
    EXPECT_FALSE(through_file.empty());
    EXPECT_EQ(through_file, through_memory);
  }
}

}  // namespace
