// Times at the ends of the 64-bit range on an input with a start time: the
// arithmetic with the start time must not overflow (the sanitizer build
// traps it), and the demuxer stays usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "demux/demuxer_internal.h"
#include "test_source.h"

namespace {

TEST(DemuxerExtremes, SeekTargetsAtTheEndsOfTheRange) {
  test_demuxer demuxer("h264.ts");
  znt_demuxer* d = demuxer.d;
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(znt_demuxer_open(d, "h264.ts"), 0);
  ASSERT_GT(znt_demuxer_start_time(d), 0);
  std::vector<uint8_t> buf(1 << 20);
  int64_t info[5];
  for (int64_t t : {INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN + 1}) {
    for (int stream : {-1, 0}) {
      SCOPED_TRACE(std::to_string(t) + " on stream " + std::to_string(stream));
      int r = znt_demuxer_seek(d, t, stream);
      EXPECT_TRUE(r == 0 || r == -1) << r;
      znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info);
    }
  }
  ASSERT_EQ(znt_demuxer_seek(d, 0, -1), 0);
  EXPECT_GT(znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info), 0);
  EXPECT_GE(info[1], 0);
}

}  // namespace
