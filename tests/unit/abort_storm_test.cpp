// Demuxer.nAbort from another thread at seeded random moments of an open, a
// read loop or a run of seeks: the call ends promptly, and the source is not
// asked for anything once the abort is seen (one read already on its way may
// complete). The ThreadSanitizer build runs this too (tests/fuzz/README.md).
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "demux/demuxer.h"
#include "test_source.h"

namespace {

using Clock = std::chrono::steady_clock;

int host_calls(const test_source& source) { return source.read_calls.load() + source.seek_calls.load(); }

int read_all(znt_demuxer* d) {
  static std::vector<uint8_t> buf(1 << 20);
  int64_t info[5];
  int r;
  while ((r = znt_demuxer_read(d, buf.data(), static_cast<int64_t>(buf.size()), info)) > 0) {
  }
  return r;
}

enum Phase { kOpen, kRead, kSeek };

TEST(AbortStorm, AbortAtRandomMomentsOfOpenReadAndSeek) {
  const char* media = "late-part2.ts";
  const unsigned seed = 20261214;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  // How long each phase takes unaborted, to spread the aborts over it.
  auto timed = [&](Phase phase) {
    test_demuxer t(media);
    t.source.max_chunk = 1024;
    znt_demuxer* d = t.d;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(znt_demuxer_open(d, media), 0);
    if (phase != kOpen) start = Clock::now();
    if (phase == kRead) {
      EXPECT_EQ(read_all(d), 0);
    }
    if (phase == kSeek)
      for (int i = 0; i < 20; i++) znt_demuxer_seek(d, (i % 5) * 400000, -1);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    return took > 1 ? took : 1;
  };
  const int64_t span[] = {timed(kOpen), timed(kRead), timed(kSeek)};

  for (int i = 0; i < 1000; i++) {
    Phase phase = static_cast<Phase>(i % 3);
    SCOPED_TRACE("run " + std::to_string(i) + " phase " + std::to_string(phase));
    test_demuxer t(media);
    t.source.max_chunk = 1024;
    znt_demuxer* d = t.d;
    ASSERT_NE(d, nullptr);
    if (phase != kOpen) {
      ASSERT_EQ(znt_demuxer_open(d, media), 0);
    }
    int64_t delay = std::uniform_int_distribution<int64_t>(0, span[phase] * 5 / 4)(random);

    int calls_at_abort = -1;
    Clock::time_point aborted;
    std::thread aborter([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      aborted = Clock::now();
      znt_demuxer_abort(d);
      calls_at_abort = host_calls(t.source);
    });
    int r = 0;
    if (phase == kOpen) r = znt_demuxer_open(d, media);
    if (phase == kRead) r = read_all(d);
    if (phase == kSeek)
      for (int k = 0; k < 20 && r == 0; k++) r = znt_demuxer_seek(d, (k % 5) * 400000, -1);
    Clock::time_point returned = Clock::now();
    aborter.join();
    int calls_at_return = host_calls(t.source);

    // Whether the abort was seen depends on whether I/O was still to come;
    // either way the call ended within moments of it.
    EXPECT_LE(r, phase == kOpen ? 0 : 1);
    if (returned > aborted) {
      EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - aborted).count(), 2000);
    }
    EXPECT_LE(calls_at_return, calls_at_abort + 1);
    // From now on nothing reaches the host, whatever is asked.
    int before = host_calls(t.source);
    if (znt_demuxer_is_open(d)) {
      EXPECT_LE(read_all(d), 0);
      znt_demuxer_seek(d, 0, -1);
      EXPECT_LE(read_all(d), 0);
    }
    EXPECT_EQ(host_calls(t.source), before);
    if (HasFailure()) break;
  }
}

}  // namespace
